% dorvelast: samples of a continuous approximation of a tensor volume.
1;

% An independent 1-D reference: the least-squares cubic B-spline with
% 1 + round((n - 1) * scale) knots spanning the samples, coefficients
% continued beyond the end knots as a point mirror, solved densely.
function r = knot_row (m, M)
  r = zeros (1, M);
  if (M == 1)
    r(1) = 1;
  elseif (m < 0)
    r = 2 * knot_row (0, M) - knot_row (-m, M);
  elseif (m > M - 1)
    r = 2 * knot_row (M - 1, M) - knot_row (2 * (M - 1) - m, M);
  else
    r(m + 1) = 1;
  end
end
function row = basis_row (t, M)
  j = floor (t);
  f = t - j;
  w = [(1 - f)^3, 3*f^3 - 6*f^2 + 4, -3*f^3 + 3*f^2 + 3*f + 1, f^3] / 6;
  row = zeros (1, M);
  for k = 0:3
    row += w(k + 1) * knot_row (j - 1 + k, M);
  end
end
function f = ls_reference (v, scale, u)
  % v: n samples at voxels 0..n-1; u: voxel positions to evaluate.
  n = numel (v);
  M = 1 + round ((n - 1) * scale);
  h = 1;
  if (M > 1)
    h = (n - 1) / (M - 1);
  end
  A = zeros (n, M);
  for i = 0:n-1
    A(i + 1, :) = basis_row (i / h, M);
  end
  c = A \ v(:);
  f = arrayfun (@(x) basis_row (x / h, M) * c, u);
end

vox = [1.5 2 0.8];
X = 11; Y = 9; Z = 6;
[gx, gy, gz] = ndgrid (0:X-1, 0:Y-1, 0:Z-1);
rand ('seed', 11);
noisy = rand (X, Y, Z, 6);

% Voxel centres with the default origin (half a voxel): voxel (i, j, k) at
% vox / 2 + (i, j, k) .* vox.
centres = [gx(:) * vox(1), gy(:) * vox(2), gz(:) * vox(3)] + vox / 2;

% --- Scale 1 reproduces the voxel values; the initialisation line is printed.
[text, message] = capture_output ('T = dorvelast (noisy, centres, vox);');
assert (message, '');
assert (text, sprintf ("Finished Initialization...\n"));
assert (T, reshape (noisy, [], 6), 1e-5);

% --- Empty tensors sample the last approximation again, printing nothing.
[text, message] = capture_output ('again = dorvelast ([], centres(1:7, :), vox);');
assert (message, '');
assert (text, '');
assert (again, T(1:7, :));
assert (dorvelast (zeros (0, 0), centres(1:3, :), [9 9 9]), T(1:3, :));  % its own voxel size

% --- Default origin: the same as half the voxel size given explicitly; another origin moves the grid.
assert (dorvelast (noisy, centres, vox, 1, vox / 2), T);
shifted = dorvelast (noisy, centres - [10 -5 2], vox, 1, vox / 2 - [10 -5 2]);
assert (shifted, T, 1e-5);

% --- A constant has zero derivatives of every order; a ramp and its slopes are exact.
constant = repmat (reshape ([1 2 3 0.5 0.25 -1], 1, 1, 1, 6), X, Y, Z);
inside = rand (50, 3) .* ([X Y Z] .* vox);  % anywhere in the voxels' box
assert (dorvelast (constant, inside, vox), repmat ([1 2 3 0.5 0.25 -1], 50, 1), 1e-6);
for d = {[1 0 0], [0 1 0], [0 0 1], [2 0 0], [1 1 0], [0 0 3], [1 1 1]}
  assert (max (max (abs (dorvelast ([], inside, vox, 1, vox / 2, d{1})))) < 1e-6);
end
slopes = [0.5 -0.25 0.125; 1 0 0; 0 2 0; 0 0 -1; 0.3 0.3 0.3; -0.1 0.2 0];  % per component, per mm
ramp = zeros (X, Y, Z, 6);
for c = 1:6
  ramp(:, :, :, c) = c + slopes(c, 1) * (gx * vox(1)) + slopes(c, 2) * (gy * vox(2)) + slopes(c, 3) * (gz * vox(3));
end
two_in = [2 2 2] .* vox + rand (40, 3) .* (([X Y Z] - 5) .* vox);  % two voxels in from every face
for scale = [1 0.5]
  R = dorvelast (ramp, two_in, vox, scale, [0 0 0]);
  assert (R, (1:6) + two_in * slopes', 1e-4);
  for axis = 1:3
    d = [0 0 0];
    d(axis) = 1;
    assert (dorvelast ([], two_in, vox, scale, [0 0 0], d), repmat (slopes(:, axis)', 40, 1), 1e-5);
  end
end

% --- Zeros outside the voxels' box (half a voxel beyond the end centres), and for NaN.
ignored = dorvelast (noisy, centres(1, :), vox);
edge = [X, Y / 2, Z / 2] .* vox;  % on the box's x face (default origin: the box starts at 0): inside
assert (any (dorvelast ([], edge, vox) != 0));
outside = [edge + [0.01 0 0]; -0.01, edge(2:3); edge(1) / 2, -0.01, 1; 1, 1, Z * vox(3) + 0.01; NaN 1 1];
assert (dorvelast ([], outside, vox), zeros (5, 6));
assert (dorvelast ([], outside, vox, 1, vox / 2, [1 0 0]), zeros (5, 6));

% --- Derivative orders: truncated; beyond 3 they are zero.
P = centres(100:110, :) + 0.3;
assert (dorvelast ([], P, vox, 1, vox / 2, [1.9 0 0.5]), dorvelast ([], P, vox, 1, vox / 2, [1 0 0]));
assert (dorvelast ([], P, vox, 1, vox / 2, [0 4 0]), zeros (11, 6));

% --- Scales below 1 fit by least squares: against the dense 1-D reference on
% a separable volume g(x) h(y) (constant along z), for several scales.
g = randn (X, 6);
hy = 1 + rand (Y, 1);
separable = zeros (X, Y, Z, 6);
for c = 1:6
  separable(:, :, :, c) = repmat (g(:, c) * hy', [1 1 Z]);
end
points = [rand(30, 1) * (X - 1), rand(30, 1) * (Y - 1), rand(30, 1) * (Z - 1)];  % in voxels
for scale = [1 0.75 0.45 0.2 0.05]
  S = dorvelast (separable, points .* vox + vox / 2, vox, scale);
  scale = double (single (scale));  % the scale reaches the layer as a float
  fy = ls_reference (hy, scale, points(:, 2));
  for c = 1:6
    expected = ls_reference (g(:, c), scale, points(:, 1)) .* fy;
    err = max (abs (S(:, c) - expected));
    assert (err <= 1e-4 * max (abs (expected)) + 1e-5, sprintf ("scale %g, component %d: %g", scale, c, err));
  end
end

% --- Checks in order, texts verbatim.
good = {noisy, centres(1:2, :), vox, 1, vox / 2, [0 0 0]};
t = {
  'At least three and no more than six inputs required.', {}, 2
  'At least three and no more than six inputs required.', {}, 7
  'Tensor data must be a real XxYxZx6 array.', {1, single(noisy)}, 3
  'Tensor data must be a real XxYxZx6 array.', {1, complex(noisy)}, 3
  'Tensor data must be a real XxYxZx6 array.', {1, zeros(3, 3, 6)}, 3
  'Tensor data must be a real XxYxZx6 array.', {1, zeros(2, 2, 2, 6, 2)}, 3
  'Tensor data must be a real XxYxZx6 array (ie. 6 elements per voxel).', {1, zeros(2, 2, 2, 5)}, 3
  'Coord list must be a real 2 dim Nx3 array.', {2, [1 2]}, 3
  'Coord list must be a real 2 dim Nx3 array.', {2, single([1 2 3])}, 3
  'Coord list must be a real 2 dim Nx3 array.', {2, zeros(1, 3, 2)}, 3
  'Voxel dimensions must be a 1x3 array of doubles.', {3, vox'}, 3
  'Voxel dimensions must be a 1x3 array of doubles.', {3, [1 0 1]}, 3
  'Voxel dimensions must be a 1x3 array of doubles.', {3, [1 -2 1]}, 3
  'Voxel dimensions must be a 1x3 array of doubles.', {3, [1 NaN 1]}, 3
  'Voxel dimensions must be a 1x3 array of doubles.', {3, [1 1 Inf]}, 3
  'Voxel dimensions must be a 1x3 array of doubles.', {3, [1 1 1e-50]}, 3
  'Scale input must be a scalar.', {4, [1 1]}, 4
  'Scale input must be a scalar.', {4, []}, 4
  'Scale input must be a scalar.', {4, single(1)}, 4
  'Scale input must be in (0, 1].', {4, 0}, 4
  'Scale input must be in (0, 1].', {4, 1.5}, 4
  'Scale input must be in (0, 1].', {4, -0.5}, 4
  'Scale input must be in (0, 1].', {4, NaN}, 4
  'Scale input must be in (0, 1].', {4, 1e-50}, 4
  'Origin must be a 1x3 array of doubles.', {5, [0 0]}, 5
  'Origin must be a 1x3 array of doubles.', {5, int8([0 0 0])}, 5
  'Derivs must be a 1x3 array of doubles.', {6, [0 0 0]'}, 6
  'Derivs must be a 1x3 array of doubles.', {6, [0 -1 0]}, 6
  'Derivs must be a 1x3 array of doubles.', {6, [0 NaN 0]}, 6
  'Derivs must be a 1x3 array of doubles.', {6, [Inf 0 0]}, 6
  'Derivs must be a 1x3 array of doubles.', {6, [0 0 1e12]}, 6
};
assert_check_table ('dorvelast', good, t, 1);
function two_outputs (args)
  [a, b] = dorvelast (args{:});
end
assert_mex_error (@() two_outputs (good), 'dorvelast', 'One output required.');
assert (size (dorvelast (good{1}, zeros (0, 3), vox)), [0 6]);  % no points

% --- Sampling before any initialisation is an error, also after the module is cleared.
clear dorvelast
assert_mex_error (@() dorvelast ([], centres(1, :), vox), 'dorvelast', 'No tensor approximation: pass a tensor volume first.', 1);
ignored = dorvelast (noisy, centres(1, :), vox);
assert (dorvelast ([], centres(1:4, :), vox), T(1:4, :));
clear dorvelast
assert_mex_error (@() dorvelast ([], centres(1, :), vox), 'dorvelast', 'No tensor approximation: pass a tensor volume first.', 1);
disp PASS
