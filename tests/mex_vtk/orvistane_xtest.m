% orvistane under a virtual X server: windows on their own threads, found,
% read and closed through tests/support/kelvane_xwin.
1;
function n = count_lines (text, pattern)
  n = numel (regexp (text, pattern, 'lineanchors'));
end
function [coloured, pure] = colour_fractions (title)
  % Among the mesh's pixels (neither the white background nor black):
  % the fraction with a clear hue (the shading is dim: diffuse 0.3, ambient
  % 0.1), and the fraction whose colour is a
  % single face colour under white light (two channels equal, or the two
  % largest equal), as flat per-face colours give and blends between
  % per-node colours do not.
  coloured = 0;
  pure = 0;
  rgb = window_pixels (title);
  if (isempty (rgb))
    return;
  end
  p = reshape (rgb, [], 3);
  p = p(any (p < 250, 2) & any (p > 5, 2), :);
  if (rows (p) < 100)
    return;
  end
  s = sort (p, 2, 'descend');
  coloured = mean (s(:, 1) - s(:, 3) > max (8, 0.3 * s(:, 1)));
  pure = mean (s(:, 2) - s(:, 3) <= 3 | s(:, 1) - s(:, 2) <= 3);
end

[v, f] = uv_sphere (12, 16);
tetra_v = [0 1 0 0; 0 0 1 0; 0 0 0 1];
tetra_f = [0 2 1; 0 1 3; 0 3 2; 1 2 3]';           % 4 nodes, 4 faces
pyramid_v = [0 1 1 0 0.5; 0 0 1 1 0.5; 0 0 0 0 1];
pyramid_f = [0 2 1; 0 3 2; 0 1 4; 1 2 4; 2 3 4; 3 0 4]';  % 5 nodes, 6 faces
rgba = @(varargin) uint8 (vertcat (varargin{:})');

% The first call after loading prints the banner; later calls do not.
[text, message] = capture_output ('w0 = orvistane (v, f);');
assert (message, '');
assert (w0, 0);
assert (count_lines (text, '^={20,}$'), 2);
assert (count_lines (text, '^  orvistane, built '), 1);
assert (count_lines (text, '^  version 0\.1 \(2008-03-05\)$'), 1);
assert (count_lines (text, sprintf ('^got %d nodes, %d faces$', columns (v), columns (f))), 1);
assert (count_lines (text, '^New threadID: -?\d+$'), 1);
[text, message] = capture_output ('w1 = orvistane (0.5 * v, f);');
assert (w1, 1);
assert (count_lines (text, '^={20,}$'), 0);
assert (xwin ('wait', 'Kelvane 00'), 0);
assert (xwin ('frame', 'Kelvane 01'), 0);           % numbered by their own number
assert (strtrim (nthargout (2, @xwin, 'count', 'Kelvane 01')), '1');

% K equal to both counts: the colours go to the faces.
assert (orvistane (tetra_v, tetra_f), 2);
assert (xwin ('frame', 'Kelvane 02'), 0);
[coloured, pure] = colour_fractions ('Kelvane 02');
assert (coloured < 0.05);                           % grey before
[text, message] = capture_output ('w = orvistane ([], [], rgba ([255 0 0 255], [0 255 0 255], [0 0 255 255], [255 0 255 255]));');
assert (w, 2);
assert (text, "setting 4 colors in window 2.\n");
assert (wait_until (@() colour_fractions ('Kelvane 02') > 0.8));
[coloured, pure] = colour_fractions ('Kelvane 02');
assert (pure > 0.97);

% K equal to the node count alone: the colours go to the nodes and blend
% across the faces. A window given colours when it opens shows them.
colors5 = rgba ([255 0 0 255], [0 255 0 255], [0 0 255 255], [255 255 0 255], [0 255 255 255]);
assert (orvistane (pyramid_v, pyramid_f, colors5), 3);
assert (wait_until (@() colour_fractions ('Kelvane 03') > 0.8));
[coloured, pure] = colour_fractions ('Kelvane 03');
assert (pure < 0.8);
assert_mex_error (@() orvistane ([], [], colors5(:, 1:4)), 'orvistane', 'dimension mismatch in color array');

% orvistane([], []) ends the most recent window and returns nothing.
[text, message] = capture_output ('orvistane ([], []);');
assert (message, '');
assert (count_lines (text, '^Terminating window 3 \(-?\d+\)$'), 1);
assert (xwin ('gone', 'Kelvane 03'), 0);
assert (xwin ('wait', 'Kelvane 02', '0'), 0);       % the others stay
orvistane ([], []);                                 % again: nothing left to end
assert (orvistane ([], [], colors5), 3);            % a closed window's colours: nothing happens

% A window the user closes ends its thread; its number is not reused.
assert (xwin ('close', 'Kelvane 02'), 0);
assert (xwin ('gone', 'Kelvane 02'), 0);
assert (orvistane (tetra_v, tetra_f), 4);

% Checks; no window is made by a call that fails.
good = {tetra_v, tetra_f};
cases = {
  '2+ input args required',                                        {tetra_v}
  'vertices must be a real 3 x N double matrix',                   {tetra_v(1:2, :), tetra_f}
  'vertices must be a real 3 x N double matrix',                   {int32(tetra_v), tetra_f}
  'vertices must be a real 3 x N double matrix',                   {tetra_v + 1i, tetra_f}
  'faces must be a real 3 x M double matrix',                      {tetra_v, single(tetra_f)}
  'faces must be a real 3 x M double matrix',                      {tetra_v, tetra_f(1:2, :)}
  'faces must hold 0-based node indices below the number of nodes', {tetra_v, [tetra_f, [0; 1; 4]]}
  'faces must hold 0-based node indices below the number of nodes', {tetra_v, [tetra_f, [0; 1; NaN]]}
  'faces must hold 0-based node indices below the number of nodes', {tetra_v, [tetra_f, [0; -1; 2]]}
  'colors must be a 4 x K uint8 matrix',                           {tetra_v, tetra_f, double(colors5(:, 1:4))}
  'colors must be a 4 x K uint8 matrix',                           {tetra_v, tetra_f, colors5(1:3, 1:4)}
  'colors must be a 4 x K uint8 matrix',                           {[], [], ones(4, 4)}
  'dimension mismatch in color array',                             {tetra_v, tetra_f, colors5(:, 1:3)}
};
for k = 1:rows (cases)
  args = cases{k, 2};
  assert_mex_error (@() orvistane (args{:}), 'orvistane', cases{k, 1});
end
assert (orvistane ([], [], rgba ([1 2 3 4], [1 2 3 4], [1 2 3 4], [1 2 3 4])), 4);

% 32 windows a load: the 33rd is refused.
for k = 5:31
  assert (orvistane (tetra_v, tetra_f), k);
  orvistane ([], []);
end
assert_mex_error (@() orvistane (tetra_v, tetra_f), 'orvistane', ...
                  'No more windows: at most 32 are opened until orvistane is cleared');
assert (orvistane ([], [], colors5(:, 1:4)), 31);

% Clearing the module while windows are open leaves it loaded, its windows
% open and its table as it was.
assert (xwin ('wait', 'Kelvane 00', '0'), 0);
lastwarn ('');
clear orvistane
assert (lastwarn (), '');
assert (mislocked ('orvistane'));
assert (xwin ('wait', 'Kelvane 00', '0'), 0);
assert_mex_error (@() orvistane (tetra_v, tetra_f), 'orvistane', ...
                  'No more windows: at most 32 are opened until orvistane is cleared');
% Once the user has closed them, a call releases it and clearing unloads it;
% it comes back fresh.
for k = [0 1 4]
  assert (xwin ('close', sprintf ('Kelvane %02d', k)), 0);
  assert (xwin ('gone', sprintf ('Kelvane %02d', k)), 0);
end
assert (wait_until (@() (numel (evalc ('orvistane ([], []);')) >= 0) && ! mislocked ('orvistane'), 30));
lastwarn ('');
clear orvistane
assert (lastwarn (), 'Unloading mex file.');
[text, message] = capture_output ('w = orvistane ([], []);');
assert (w, -1);                                     % no window yet
assert (count_lines (text, '^  orvistane, built '), 1);
assert (orvistane ([], [], colors5), -1);
assert (orvistane (v, f), 0);
assert (xwin ('frame', 'Kelvane 00'), 0);
% Leaving with a window open: the exit hook ends its thread, and Octave exits with status 0.
disp PASS
