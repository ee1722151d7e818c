% yestrumal: streamline tracking in a tensor volume.
1;

function dt6 = field_of (X, Y, Z, f)
  % dt6(x, y, z, :) = components of f(x, y, z) (0-based coordinates).
  dt6 = zeros (X, Y, Z, 6);
  for z = 0:Z-1
    for y = 0:Y-1
      for x = 0:X-1
        T = f (x, y, z);
        dt6(x+1, y+1, z+1, :) = [T(1,1) T(2,2) T(3,3) T(1,2) T(1,3) T(2,3)];
      end
    end
  end
end

function T = circular (x, y, z, cx, cy)
  % Fibres on circles about (cx, cy) in an annulus; isotropic elsewhere.
  r = hypot (x - cx, y - cy);
  if (r < 4 || r > 11)
    T = 0.5 * eye (3);
  else
    e = [-(y - cy); x - cx; 0.15] / norm ([-(y - cy); x - cx; 0.15]);
    T = 0.3 * eye (3) + 0.9 * (e * e');
  end
end

function T = tensor_at (dt6, p)
  c = interpn (dt6, (p(1) + 1) * ones (6, 1), (p(2) + 1) * ones (6, 1), (p(3) + 1) * ones (6, 1), (1:6)', 'linear');
  T = [c(1) c(4) c(5); c(4) c(2) c(6); c(5) c(6) c(3)];
end

function v = major (T)
  [V, D] = eig (T);
  [~, k] = max (abs (diag (D)));  % the first of equal magnitudes
  v = V(:, k);
end

function fa = fa_of (T)
  l = eig (T);
  n = norm (l);
  if (n < 1e-6)
    fa = 0;
  else
    fa = 1.224744871392 * norm (l - mean (l)) / n;
  end
end

function [ok, sign] = check_angle (a, b, threshold)
  c = min (1, max (-1, a' * b));
  angle = acos (c) * 180 / 3.141592653589793;
  sign = 1;
  if (angle > 90)
    angle = 180 - angle;
    sign = -1;
  end
  ok = threshold >= angle;
end

function d = rk4 (dt6, d, p, h)
  k = {d};
  frac = [0.5 0.5 1];
  for s = 2:4
    k{s} = major (tensor_at (dt6, p + frac(s-1) * (h .* k{s-1})));
    [~, sign] = check_angle (d, k{s}, 90);
    k{s} = sign * k{s};
  end
  d = (k{1} + 2 * k{2} + 2 * k{3} + k{4}) / 6;
end

function inside = in_bounds (p, dims)
  inside = all (p >= 0 & p <= dims(:) - 1);
end

function F = reference_track (dt6, seed, vox, rk, step, fa_min, angle_max, max_steps)
  % STT with an Euler step or the RK4 direction, trilinear sampling by interpn.
  dims = size (dt6)(1:3);
  h = step ./ vox(:);
  parts = {[], []};
  for pass = 0:1
    T = tensor_at (dt6, seed);
    if (! in_bounds (seed, dims) || fa_min >= fa_of (T))
      break;
    end
    d = major (T) * (1 - 2 * pass);
    if (rk)
      d = rk4 (dt6, d, seed, h);
    end
    pos = seed(:);
    for s = 1:max_steps
      prev = d;
      last = pos;
      if (! in_bounds (last, dims) || fa_min >= fa_of (T) || sum (abs (prev)) < 0.001)
        break;
      end
      pos = last + prev .* h;
      T = tensor_at (dt6, pos);
      u = major (T);
      [ok, sign] = check_angle (prev, u, angle_max);
      if (ok)
        u = sign * u;
      end
      if (rk)
        u = rk4 (dt6, u, pos, h);
      end
      if (in_bounds (pos, dims))
        parts{pass+1}(:, end+1) = pos;
      end
      if (! ok)
        break;
      end
      d = u;
    end
  end
  F = [fliplr(parts{2}), seed(:), parts{1}];
end

function T = ifelse_tensor (anisotropic)
  if (anisotropic)
    T = diag ([0.2 1 0.2]);
  else
    T = 0.5 * eye (3);
  end
end

function n = dots_while_tracking (text)
  % The dots printed between the "Tracking ..." line and the summary.
  body = regexp (text, 'per tick\):\n([^\n]*)\n', 'tokens', 'once');
  n = sum (body{1} == '.');
end

% --- Against the Octave reference on a curved field, Euler and RK4, point
% for point (up to reversal, which the eigenvectors' signs decide).
X = 30; Y = 30; Z = 5;
dt6 = field_of (X, Y, Z, @(x, y, z) circular (x, y, z, 14.5, 15.2));
seeds = [22 15 2; 14.5 7.1 1.5; 9.3 18.2 2.7; 14 23.4 3; 19.7 20.1 0.8]';
vox = [1; 1.2; 0.9];
for algorithm = [0 1]
  fibers = yestrumal (dt6, seeds, vox, algorithm, 1, 0.6, 0.2, 40, 0.2, [0.5 48]);
  assert (size (fibers), [columns(seeds) 1]);
  for k = 1:columns (seeds)
    F = fibers{k};
    R = reference_track (dt6, seeds(:, k), vox, algorithm == 1, 0.6, 0.2, 40, 40);
    assert (columns (F), columns (R), sprintf ('algorithm %d, seed %d: point count', algorithm, k));
    assert (columns (F) > 60);  % the fibre follows the arc for most of its steps
    err = min (max (abs (F(:) - R(:))), max (abs (F(:) - reshape (fliplr (R), [], 1))));
    assert (err < 1e-8, sprintf ('algorithm %d, seed %d: %g', algorithm, k, err));
    % On the arc: the radius stays within the annulus.
    r = hypot (F(1, :) - 14.5, F(2, :) - 15.2);
    assert (all (r > 3 & r < 12));
  end
end
% The arcs go round for ever: a fibre holds the seed and 40 steps each way,
% what 48 mm allows at 0.6 mm steps, and no more.
fibers = yestrumal (dt6, seeds, vox, 0, 1, 0.6, 0.2, 40, 0.2, [0.5 48]);
assert (max (cellfun ('columns', fibers)), 81);
% A length limit whose fibres no memory could hold (2^32 points of 24 bytes
% each) fails at once, before the first seed, instead of piling up points
% (the tests run under an address-space cap).
assert_mex_error (@() yestrumal (dt6, seeds, vox, 0, 1, 0.6, 0.2, 40, 0.2, [0.5 1e300]), 'yestrumal', ...
                  'Out of memory.', 1);

% --- A uniform field: straight fibres ending at the boundaries (STT; both
% interpolations; anisotropic voxels change the step per axis).
X = 7; Y = 25; Z = 4;
uniform = field_of (X, Y, Z, @(x, y, z) diag ([0.2 1 0.2]));
seeds = [3 5.3 1; 0.5 0 2.2; 6 24 3]';
for algorithm = [0 1]
  for interp = [0 1]
    fibers = yestrumal (uniform, seeds, [1; 0.5; 1], algorithm, interp, 0.7, 0.1, 45, 0, 0.5);
    h = 0.7 / 0.5;
    for k = 1:columns (seeds)
      F = fibers{k};
      y = seeds(2, k);
      assert (columns (F), floor ((Y - 1 - y) / h + 1e-9) + floor (y / h + 1e-9) + 1);
      assert (F([1 3], :), repmat (seeds([1 3], k), 1, columns (F)));
      assert (abs (diff (F(2, :))), h * ones (1, columns (F) - 1), 1e-12);
    end
  end
end

% --- Length limits. A long volume along x, step 1.
long = field_of (300, 3, 3, @(x, y, z) diag ([1 0.2 0.2]));
seeds = [150 1 1; 5 1 1]';
fibers = yestrumal (long, seeds, [1; 1; 1], 0, 1, 1, 0.1, 45, 0, [20 100]);
assert (columns (fibers{1}), 101);  % 50 steps per direction
assert (columns (fibers{2}), 56);   % 5 back, 50 forward
fibers = yestrumal (long, seeds, [1; 1; 1], 0, 1, 1, 0.1, 45, 0);
assert (columns (fibers{1}), 300);  % no maximum: the volume's ends
fibers = yestrumal (long, seeds, [1; 1; 1], 0, 1, 1, 0.1, 45, 0, [20; 100]);  % a column too
assert (columns (fibers{1}), 101);
short = field_of (10, 3, 3, @(x, y, z) diag ([1 0.2 0.2]));
fibers = yestrumal (short, [1 1 1]', [1; 1; 1], 0, 1, 1, 0.1, 45, 0);  % 10 points < 20
assert (isempty (fibers{1}));
three = field_of (3, 1, 1, @(x, y, z) diag ([1 0.2 0.2]));
two = field_of (2, 1, 1, @(x, y, z) diag ([1 0.2 0.2]));
fibers = yestrumal (three, [1 0 0]', [1; 1; 1], 0, 1, 1, 0.1, 45, 0, 0.5);
assert (fibers{1}, [0 1 2; 0 0 0; 0 0 0], eps);  % 0.5 mm needs 3 points
fibers = yestrumal (two, [1 0 0]', [1; 1; 1], 0, 1, 1, 0.1, 45, 0, 0.5);
assert (isempty (fibers{1}));
fibers = yestrumal (long, seeds, [1; 1; 1], 0, 1, 1, 0.1, 45, 0, Inf);  % an infinite minimum
assert (all (cellfun ('isempty', fibers)));

% --- Low-FA and outside seeds give empty cells; the others are kept.
mixed = field_of (10, 10, 3, @(x, y, z) ifelse_tensor (x < 5));
seeds = [2 2 1; 7 2 1; -0.5 2 1; 2 9.5 1; 2 2 NaN]';
fibers = yestrumal (mixed, seeds, [1; 1; 1], 0, 1, 1, 0.2, 45, 0, 0.5);
assert (cellfun ('isempty', fibers)', [false true true true true]);

% --- xform applies to the 1-based coordinates.
A = [2 0 0.5 5; 0 3 0 -1; 0.25 0 1 0; 0 0 0 1];
plain = yestrumal (long, [150 1 1]', [1; 1; 1], 0, 1, 1, 0.1, 45, 0, [20 100]);
moved = yestrumal (long, [150 1 1]', [1; 1; 1], 0, 1, 1, 0.1, 45, 0, [20 100], A);
P = plain{1};
assert (moved{1}, A(1:3, :) * [P + 1; ones(1, columns (P))], 1e-12);

% --- The parameter line, ticks (a dot per tick: 80 seeds, 80 dots; 81 seeds,
% two per tick, 41 dots) and the summary.
seeds80 = repmat ([3 5 1]', 1, 80);
[text, message] = capture_output ('f = yestrumal (uniform, seeds80, [1; 0.5; 1], 2.6, 1, 0.7, 0.1, 45, 0.25, [2 30]);');
assert (message, '');
assert (strncmp (text, sprintf (['\nscale=[1.0,0.5,1.0]mm, track=3, interp=1, step=0.7mm, fa=0.10, angle=45.0deg, ' ...
                                 'puncture=0.25, minLength=2.0mm, maxLength=30.0mm\nTracking 80 fibers (1 fibers per tick):\n']), 99));
assert (dots_while_tracking (text), 80);
assert (! isempty (strfind (text, sprintf ('\n80 fibers passed length threshold of 2.0 (out of 80 seeds).\n'))));
seeds81 = [seeds80, [3 5 1]'];
text = capture_output ('f = yestrumal (uniform, seeds81, [1; 0.5; 1], 0, 1, 0.7, 0.1, 45, 0);');
assert (! isempty (strfind (text, 'Tracking 81 fibers (2 fibers per tick):')));
assert (dots_while_tracking (text), 41);

% --- No seeds: a 0 x 1 cell after the parameter line; the assignment works.
[text, message] = capture_output ('none = yestrumal (uniform, zeros (3, 0), [1; 1; 1], 0, 1, 1, 0.1, 45, 0);');
assert (message, '');
assert (size (none), [0 1]);
assert (iscell (none));
assert (numel (strfind (text, "\n")), 2);  % the parameter line alone
assert (isempty (strfind (text, 'Tracking')));

% --- Checks in order, texts verbatim.
good = {uniform, [3 5 1]', [1; 1; 1], 0, 1, 1, 0.1, 45, 0, [20 100], eye(4)};
t = {
  '9-11 inputs required.', {}, 8
  '9-11 inputs required.', {}, 12
  'Arg 1 must be a real XxYxZx6 array (not real|double|dims).', {1, single(uniform)}, 11
  'Arg 1 must be a real XxYxZx6 array (not real|double|dims).', {1, complex(uniform)}, 11
  'Arg 1 must be a real XxYxZx6 array (not real|double|dims).', {1, zeros(3, 3, 6)}, 11
  'Arg 2 must be a *real* *3xN*  *double* array of seed points.', {2, [1 2 3]}, 11
  'Arg 2 must be a *real* *3xN*  *double* array of seed points.', {2, int32([1 2 3]')}, 11
  'Arg 2 must be a *real* *3xN*  *double* array of seed points.', {2, zeros(3, 1, 2)}, 11
  'Arg 3 must be a *real* 3x1 *double* array specifying the voxel size (in mm).', {3, [1 1 1]}, 11
  'Arg 3 must be a *real* 3x1 *double* array specifying the voxel size (in mm).', {3, [1; 0; 1]}, 11
  'Arg 3 must be a *real* 3x1 *double* array specifying the voxel size (in mm).', {3, [1; NaN; 1]}, 11
  'Arg 3 must be a *real* 3x1 *double* array specifying the voxel size (in mm).', {3, [1; 1; -Inf]}, 11
  'Arg 3 must be a *real* 3x1 *double* array specifying the voxel size (in mm).', {3, [1; 1; Inf]}, 11
  'Arg 3 must be a *real* 3x1 *double* array specifying the voxel size (in mm).', {3, [1e16; 1; 1]}, 11
  'Arg 3 must be a *real* 3x1 *double* array specifying the voxel size (in mm).', {3, [1; 1e300; 1]}, 11
  'Arg 3 must be a *real* 3x1 *double* array specifying the voxel size (in mm).', {3, [1; 1; 4.9e-324]}, 11
  'Arg 4 must be a scalar specifying the algorithm type (0 for STT_EULER, 1 for STT_RK4, 2 for TL_EULER, 3 for TL_RK4).', {4, 3.4}, 11
  'Arg 4 must be a scalar specifying the algorithm type (0 for STT_EULER, 1 for STT_RK4, 2 for TL_EULER, 3 for TL_RK4).', {4, -0.4}, 11
  'Arg 4 must be a scalar specifying the algorithm type (0 for STT_EULER, 1 for STT_RK4, 2 for TL_EULER, 3 for TL_RK4).', {4, NaN}, 11
  'Arg 4 must be a scalar specifying the algorithm type (0 for STT_EULER, 1 for STT_RK4, 2 for TL_EULER, 3 for TL_RK4).', {4, [0 1]}, 11
  'Arg 4 must be a scalar specifying the algorithm type (0 for STT_EULER, 1 for STT_RK4, 2 for TL_EULER, 3 for TL_RK4).', {4, '0'}, 11
  'Arg 5 must be a scalar specifying the interpolation type (0 for NN, 1 for linear).', {5, 0.5}, 11
  'Arg 5 must be a scalar specifying the interpolation type (0 for NN, 1 for linear).', {5, NaN}, 11
  'Arg 5 must be a scalar specifying the interpolation type (0 for NN, 1 for linear).', {5, 2}, 11
  'Arg 6 must be a real scalar specifying the step size in mm (eg. 1.0).', {6, 0}, 11
  'Arg 6 must be a real scalar specifying the step size in mm (eg. 1.0).', {6, -1}, 11
  'Arg 6 must be a real scalar specifying the step size in mm (eg. 1.0).', {6, NaN}, 11
  'Arg 6 must be a real scalar specifying the step size in mm (eg. 1.0).', {6, Inf}, 11
  'Arg 6 must be a real scalar specifying the step size in mm (eg. 1.0).', {6, single(1)}, 11
  'Arg 6 must be a real scalar specifying the step size in mm (eg. 1.0).', {6, 1e-300}, 11
  'Arg 6 must be a real scalar specifying the step size in mm (eg. 1.0).', {6, 3e-15}, 11
  'Arg 7 must be a real scalar specifying the FA threshold (eg. 0.15).', {7, [0.1 0.2]}, 11
  'Arg 8 must be a real scalar specifying the angle threshold in degrees (eg. 45.0).', {8, 45i}, 11
  'Arg 9 must be a real scalar specifying the puncture threshold (for TensorLines only, eg. 0.20).', {9, []}, 11
  'Arg 10 must be a real scalar specifying the minimum fiber length or a 1x2 specifying the minimum and maximum fiber lengths in mm (eg. [20.0 100.0]).', {10, []}, 11
  'Arg 10 must be a real scalar specifying the minimum fiber length or a 1x2 specifying the minimum and maximum fiber lengths in mm (eg. [20.0 100.0]).', {10, NaN}, 11
  'Arg 10 must be a real scalar specifying the minimum fiber length or a 1x2 specifying the minimum and maximum fiber lengths in mm (eg. [20.0 100.0]).', {10, [20 NaN]}, 11
  'Arg 10 must be a real scalar specifying the minimum fiber length or a 1x2 specifying the minimum and maximum fiber lengths in mm (eg. [20.0 100.0]).', {10, single(20)}, 11
  'Arg 11 must be a 4x4 Affine transform matrix to be applied to each fiber coord.', {11, eye(3)}, 11
  'First arg must be a real XxYxZx6 array (dim(4) not 6).', {1, zeros(3, 3, 3, 5)}, 11
};
assert_check_table ('yestrumal', good, t, 1);
function two_outputs (args)
  [a, b] = yestrumal (args{:});
end
assert_mex_error (@() two_outputs (good), 'yestrumal', 'Exactly one output required.');
% The voxel size check prints its dimensions and rows first.
bad_vox = [1 1 1];
[text, message] = capture_output ('f = yestrumal (uniform, [3 5 1]'', bad_vox, 0, 1, 1, 0.1, 45, 0);');
assert (text, sprintf ("dims = 2, rows = 1\n"));
assert (message, 'yestrumal: Arg 3 must be a *real* 3x1 *double* array specifying the voxel size (in mm).');
% A step is refused when it cannot move a point within the volume: along
% the 25 voxels of y one unit in the last place of 25 is 2^-48 (3.55e-15), and
% the step per axis is the step size over the voxel size.
assert (iscell (yestrumal (uniform, [3 5 1]', [1; 1; 1], 0, 1, 4e-15, 0.1, 45, 0)));
assert_mex_error (@() yestrumal (uniform, [3 5 1]', [1; 2; 1], 0, 1, 4e-15, 0.1, 45, 0), 'yestrumal', ...
                  'Arg 6 must be a real scalar specifying the step size in mm (eg. 1.0).', 1);
assert_mex_error (@() yestrumal (uniform, [3 5 1]', [1; 1; 1e-300], 0, 1, 1e10, 0.1, 45, 0), 'yestrumal', ...
                  'Arg 6 must be a real scalar specifying the step size in mm (eg. 1.0).', 1);  % an infinite step
% Algorithm 2.6 is accepted and rounds to 3; integer classes are numeric.
text = capture_output ('f = yestrumal (uniform, [3 5 1]'', [1; 1; 1], int8 (1), uint8 (0), 1, 0.1, 45, 0);');
assert (! isempty (strfind (text, 'track=1, interp=0')));
disp PASS
