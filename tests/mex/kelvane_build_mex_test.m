% mex/kelvane_build_mex.m builds every module with the host's own mex (here
% Octave's) into a folder of our choice; each built module answers a call.
1;
source_dir = getenv ('KELVANE_SOURCE_DIR');
addpath (fullfile (source_dir, 'mex'));
out = fullfile (tempdir (), sprintf ('kelvane_build_mex_%d', getpid ()));
confirm_recursive_rmdir (false);
cleanup = onCleanup (@() rmdir (out, 's'));

% One call per module: the module's name and a call that must succeed.
calls = {
  'kelvane_probe',  @() assert (kelvane_probe ('first', 5), 5)
  'bulmarest',      @() assert (bulmarest (magic (4), 1), magic (4))
  'tesquiva',       @() assert (tesquiva (magic (4), 1), magic (4))
  'spelvadur',      @() assert (spelvadur ('mult', [1 2; 3 4], [1; 1]), [3; 7])
  'nordavix',       @() assert (nordavix ([1 2; 3 4], [1; -1]), [1; 2])
  'mulverac',       @() assert (size (mulverac (randn (8, 2), [0.1 0.2])), [2 2])
};
names = calls(:, 1)';
kelvane_build_mex (out, names);
addpath (out);  % in front of the CMake build's folders
for k = 1:numel (names)
  assert (strcmp (fileparts (which (names{k})), out), 'the module built here is not the one found');
  calls{k, 2} ();
end
assert_mex_error (@() kelvane_probe ('error', 'from the Octave build'), 'kelvane_probe', 'from the Octave build');
% Only mexFunction is exported here too.
[status, symbols] = system (['nm -D --defined-only ' fullfile(out, ['kelvane_probe.' mexext()])]);
assert (status, 0);
assert (regexprep (strtrim (symbols), '^.* ', ''), 'mexFunction');
disp PASS
