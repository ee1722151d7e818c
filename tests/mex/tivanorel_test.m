% tivanorel: angle-weighted vertex normals against an accumarray form.
1;

function N = normals (F, V)
  [x, y, z] = tivanorel (F(:, 1), F(:, 2), F(:, 3), V(:, 1), V(:, 2), V(:, 3));
  N = [x y z];
end

function normals3 (varargin)
  [~, ~, ~] = tivanorel (varargin{:});
end

[F, V] = irregular_mesh (15, 2);
N = normals (F, V);
assert (N, accumarray_normals (F, V), 1e-12);
assert (N(end, :), [0 0 0]);  % the vertex in no face
assert (sqrt (sum (N(1:end-1, :) .^ 2, 2)), ones (rows (V) - 1, 1), 1e-12);
% A single face: the same normal u x v = (0, 0, -1) at all three vertices.
assert (normals ([1 2 3], [0 0 0; 1 0 0; 0 1 0]), repmat ([0 0 -1], 3, 1), 1e-13);

% Degenerate faces: three collinear points about 100 mm apart. Their unit
% dots round beyond +-1 in about 2% of cases; the angles stay finite.
rand ('state', 3);
k = 300;
c = 100 + rand (k, 3);
d = rand (k, 3) - 0.5;
d = d ./ sqrt (sum (d .^ 2, 2));
t = 100 * (0.5 + rand (k, 2));
V = [c; c + t(:, 1) .* d; c - t(:, 2) .* d];
F = [1:k; k+1:2*k; 2*k+1:3*k]';
unit = @(x) x ./ (sqrt (sum (x .^ 2, 2)) + 1e-14);
dots = -sum (unit (V(F(:, 3), :) - V(F(:, 1), :)) .* unit (V(F(:, 1), :) - V(F(:, 2), :)), 2);
assert (any (abs (dots) > 1));  % the fixture does reach the clamp
N = normals (F, V);
assert (all (isfinite (N(:))));
assert (N, accumarray_normals (F, V), 1e-12);

m = 'tivanorel';
assert_mex_error (@() normals3 (1, 2, 3, [0 1 0], [0 0 1]), m, '6 inputs are required.');
try
  [a, b] = tivanorel (1, 2, 3, [0 1 0], [0 0 1], [0 0 0]);
  error ('two outputs accepted');
catch err
  assert (err.message, 'tivanorel: 3 outputs are required');
end
bad = {
  {1, 2, 4, [0 1 0], [0 0 1], [0 0 0]},     'F3(1) = 4 is not a vertex index in 1..3.'
  {NaN, 2, 3, [0 1 0], [0 0 1], [0 0 0]},   'F1(1) = nan is not a vertex index in 1..3.'
  {1, 2, [3 1], [0 1 0], [0 0 1], [0 0 0]}, 'F1, F2 and F3 must be real double arrays with as many elements each.'
  {1, 2, 3, [0 1 0], [0 0], [0 0 0]},       'Vx, Vy and Vz must be real double arrays with as many elements each.'
  {1, 2, 3, [0 1 0], [0 0 1], 'abc'},       'Vx, Vy and Vz must be real double arrays with as many elements each.'
};
for k = 1:rows (bad)
  assert_mex_error (@() normals3 (bad{k, 1}{:}), m, bad{k, 2});
end
disp PASS
