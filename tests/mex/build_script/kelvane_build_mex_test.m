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

function check_orvistane ()
  text = evalc ('w = orvistane ([], []);');  % no window yet
  assert (w, -1);
end
function check_brasolin ()
  text = evalc ('d = brasolin (ones (2, 7), [ones(7, 1), eye(7)(:, 1:6)]);');
  assert (size (d), [2 7]);
end

% One call per module: the module's name and a call that must succeed.
v = uint8 (reshape (0:63, 4, 4, 4));
calls = {
  'tembrisk',       @() assert (size (tembrisk (v, v, zeros (1, 6))), [256 256])
  'fendrovul',      @() assert (sum (sum (fendrovul (v, v, eye (4), [1 1 1], v))) > 0)
  'garmuzet',       @() assert (sum (sum (garmuzet (v, v, eye (4), [1 1 1], v))) > 0)
  'pelvimorn',      @() assert (pelvimorn (v, [2; 3; 4]), v(2, 3, 4))
  'sapreltin',      @() assert (size (sapreltin (1, 1, 2, 3, 4)), [2 3 4 6])
  'lurmaspin',      @() assert (lurmaspin (1:27, [3 3], 3, [1 2 1]), 2)
  'vendaro',        @() assert (size (vendaro (rand (4, 4, 4), 2, 3, 1, ones (2, 3), eye (3), [1 1 1])), [3 2])
  'Drevanok',       @() assert (numel (Drevanok ([0 0], [3 4], 0, 0, 0, [4 4], 1)), 180)
  'Morquelin',      @() assert (numel (Morquelin ([2 3], 0, 0, 1)), 18)
  'sebrando',       @() assert (sebrando (ones (2, 2, 2), zeros (2, 2, 2), zeros (2, 2, 2), zeros (2, 2, 2)), ones (2, 2, 2))
  'kolmerant',      @() assert (kolmerant ([1 2; 3 4], [1 1; 2 2], [1 2; 1 2]), [1 2; 3 4])
  'zulbestra',      @() assert (zulbestra (ones (3, 3, 3), ones (3, 3, 3)), 27)
  'prensolk',       @() assert (prensolk (0.5, [0 2], 0, 1), 1)
  'vornebil',       @() assert (vornebil (0:10, -1, 5), ones (1, 11))
  'lastrovin',      @() assert (lastrovin ([3 1 2]), 1)
  'zantribel',      @() assert (zantribel ([0 1 2 3], 2), [2 2])
  'histogram',      @() assert (histogram ([0 1 2 3], 2), [2 2])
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
  'brasolin',       @() check_brasolin ()
  'dorvelast',      @() assert (dorvelast (ones (2, 2, 2, 6), [1 1 1], [1 1 1]), ones (1, 6), 1e-6)
  'quenmarot',      @() assert (nthargout (2, @quenmarot, reshape ([1 3 2 0 0 0], 1, 1, 1, 6))(:)', [3 2 1])
  'yestrumal',      @() assert (size (yestrumal (zeros (2, 2, 2, 6), [0 0 0]', [1; 1; 1], 0, 1, 1, 0.1, 45, 0)), [1 1])
  'bulmarest',      @() assert (bulmarest (magic (4), 1), magic (4))
  'tesquiva',       @() assert (tesquiva (magic (4), 1), magic (4))
  'spelvadur',      @() assert (spelvadur ('mult', [1 2; 3 4], [1; 1]), [3; 7])
  'nordavix',       @() assert (nordavix ([1 2; 3 4], [1; -1]), [1; 2])
  'mulverac',       @() assert (size (mulverac (randn (8, 2), [0.1 0.2])), [2 2])
  'lumtravic',      @() assert (lumtravic (struct ('vertices', eye (3), 'triangles', [0; 1; 2])).curvature, [0 0 0], 1e-12)
  'sendorval',      @() assert (columns (sendorval (struct ('vertices', eye (3), 'triangles', [0; 1; 2])).normals), 3)
  'grevalost',      @() assert (mean (grevalost (reshape (double ((1:27) == 14), 3, 3, 3)).vertices, 2), [1; 1; 1], 1e-12)
  'tamberlov',      @() assert (size (tamberlov (zeros (3, 3, 3), int32 ([3 3 3]), 0.5).faces), [0 3])
  'orvistane',      @() check_orvistane ()
};
setenv ('CXXFLAGS', '-O0');                  % a quicker build; what is tested is the build itself
% Every module, in an Octave of its own whose output is read here: the build
% gives no warning.
octave_cli = fullfile (OCTAVE_HOME (), 'bin', 'octave-cli');
[status, text] = system (sprintf ('"%s" --norc --no-history -q --eval "addpath (''%s''); kelvane_build_mex (''%s'')" 2>&1', ...
                                  octave_cli, fullfile (source_dir, 'mex'), out));
assert (status == 0, 'kelvane_build_mex failed:\n%s', text);
assert (isempty (strfind (text, 'warning')), 'kelvane_build_mex warned:\n%s', text);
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
