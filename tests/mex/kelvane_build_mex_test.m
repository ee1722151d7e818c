% mex/kelvane_build_mex.m builds every module with the host's own mex (here
% Octave's) into a folder of our choice; each built module answers a call.
1;
source_dir = getenv ('KELVANE_SOURCE_DIR');
addpath (fullfile (source_dir, 'mex'));
out = fullfile (tempdir (), sprintf ('kelvane_build_mex_%d', getpid ()));
confirm_recursive_rmdir (false);
cleanup = onCleanup (@() rmdir (out, 's'));

function check_orvistane ()
  text = evalc ('w = orvistane ([], []);');  % no window yet
  assert (w, -1);
end
function check_brasolin ()
  text = evalc ('d = brasolin (ones (2, 7), [ones(7, 1), eye(7)(:, 1:6)]);');
  assert (size (d), [2 7]);
end

% One call per module: the module's name and a call that must succeed.
calls = {
  'kelvane_probe',  @() assert (kelvane_probe ('first', 5), 5)
  'brasolin',       @() check_brasolin ()
  'dorvelast',      @() assert (dorvelast (ones (2, 2, 2, 6), [1 1 1], [1 1 1]), ones (1, 6), 1e-6)
  'quenmarot',      @() assert (nthargout (2, @quenmarot, reshape ([1 3 2 0 0 0], 1, 1, 1, 6))(:)', [3 2 1])
  'yestrumal',      @() assert (size (yestrumal (zeros (2, 2, 2, 6), [0 0 0]', [1; 1; 1], 0, 1, 1, 0.1, 45, 0)), [1 1])
  'lumtravic',      @() assert (lumtravic (struct ('vertices', eye (3), 'triangles', [0; 1; 2])).curvature, [0 0 0], 1e-12)
  'sendorval',      @() assert (columns (sendorval (struct ('vertices', eye (3), 'triangles', [0; 1; 2])).normals), 3)
  'grevalost',      @() assert (mean (grevalost (reshape (double ((1:27) == 14), 3, 3, 3)).vertices, 2), [1; 1; 1], 1e-12)
  'tamberlov',      @() assert (size (tamberlov (zeros (3, 3, 3), int32 ([3 3 3]), 0.5).faces), [0 3])
  'orvistane',      @() check_orvistane ()
};
setenv ('CXXFLAGS', '-O0');                  % a quicker build; what is tested is the build itself
kelvane_build_mex (out);                     % every module
kelvane_build_mex (out, {'kelvane_probe'});  % test-only modules when named
built = dir (fullfile (out, ['*.' mexext()]));
names = regexprep ({built.name}, ['\.' mexext() '$'], '');
assert (sort (names), sort (calls(:, 1)'), 'each module built needs a call in this test');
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
