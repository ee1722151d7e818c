% mex/kelvane_build_mex.m builds every module with the host's own mex (here
% Octave's) into a folder of our choice; each built module answers a call.
1;
function p = quiet_dravoline (n)
  evalc ('p = dravoline (n);');  % it prints its progress
end
source_dir = getenv ('KELVANE_SOURCE_DIR');
addpath (fullfile (source_dir, 'mex'));
out = fullfile (tempdir (), sprintf ('kelvane_build_mex_%d', getpid ()));
confirm_recursive_rmdir (false);
cleanup = onCleanup (@() rmdir (out, 's'));

% One call per module: the module's name and a call that must succeed.
calls = {
  'dravestil',      @() assert (dravestil ([0 1; 0 0; 0 0; 1 1; 1 2; 0 0; 0 0; 0 0], [2 1], 1, [1 1 1]), [0 1])
  'dravoline',      @() assert (size (quiet_dravoline (2)), [3 2])
  'ferumbalt',      @() assert (ferumbalt ([0 5; 0 0; 0 0], [4; 0; 0]), 2)
  'goskaveld',      @() assert (goskaveld ([4; 0; 0], [0 5; 0 0; 0 0]), 2)
  'holbrenik',      @() assert (holbrenik (1, 2, 3, [0 1 0], [0 0 1], [0 0 0]), {[2; 3]; [3; 1]; [1; 2]})
  'kesprivan',      @() assert (nthargout (1, 3, @kesprivan, 1, 2, 3, [0 1 0], [0 0 1], [0 0 0], 0, 1, {[], [], []}), [0; 1; 0])
  'kivelmarn',      @() assert (kivelmarn (sparse ([0 1; 1 0]), 0, [], Inf), [0; 1])
  'palmerusk',      @() assert (nthargout (1, 3, @palmerusk, 1, 2, 3, [0 1 0], [0 0 1], [0 0 0], 0, [1 0]), [0; 1; 0])
  'quindarel',      @() assert (quindarel (1, [0 1; 0 0; 0 0; 1 1; 1 2; 0 0; 0 0; 0 0], [2 1]), 0)
  'tirpalune',      @() assert (tirpalune (ones (2), 1, 1), true (2))
  'tivanorel',      @() assert (nthargout (3, @tivanorel, 1, 2, 3, [0 1 0], [0 0 1], [0 0 0]), [-1; -1; -1], 1e-12)
  'trunsavel',      @() assert (trunsavel ([1 2], [3 4], [0 2 0 2; 0 2 2 0]), 1)
  'welkanzo',       @() assert (welkanzo ([5 7], [2 1], [1 2], [1 1]), [7; 5])
  'kelvane_probe',  @() assert (kelvane_probe ('first', 5), 5)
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
