% palmerusk: inverse-distance smoothing against an accumarray form.
1;

function V = smooth (F, V, varargin)
  [x, y, z] = palmerusk (F(:, 1), F(:, 2), F(:, 3), V(:, 1), V(:, 2), V(:, 3), varargin{:});
  V = [x y z];
end

function smooth3 (varargin)
  [~, ~, ~] = palmerusk (varargin{:});  % three outputs asked for
end

[F, V] = irregular_mesh (14, 1);
for iterations = [0 1 2 1.5 -1]
  for ls = {[0.5 0], [0.8 0.3]}
    S = smooth (F, V, iterations, ls{1});
    assert (S, accumarray_smoothing (F, V, iterations, ls{1}(1), ls{1}(2)), 1e-12);
  end
end
assert (smooth (F, V, 0, [0.5 0]), V);
assert (smooth (F, V, 3, [0 0.2]), V);  % lambda 0
one = smooth (F, V, 1, [0.5 0]);
two = smooth (F, V, 2, [0.5 0]);
assert (max (abs (one(:) - two(:))) > 1e-3);  % the second step is applied
assert (smooth (F, V, 1.5, [0.5 0]), two);
assert (one(end, :), V(end, :));  % the vertex in no face stays
% Any shapes of equal element counts; the outputs are n x 1.
[x, y, z] = palmerusk (F(:, 1)', reshape (F(:, 2), 2, []), F(:, 3), V(:, 1)', V(:, 2), V(:, 3), 1, [0.5; 0]);
assert ([x y z], one);

m = 'palmerusk';
x = V(:, 1); y = V(:, 2); z = V(:, 3);
f1 = F(:, 1); f2 = F(:, 2); f3 = F(:, 3);
assert_mex_error (@() smooth3 (f1, f2, f3, x, y, z, 1), m, '8 inputs are required.');
% Without arguments: the usage text, which says the iteration count is not
% capped, then the count's refusal.
assert_usage_text (m, '[Vx, Vy, Vz] = palmerusk(F1, F2, F3, Vx, Vy, Vz, iterations, [lambda sigma])', ...
                   'The count is not capped', '8 inputs are required.');
try
  a = palmerusk (f1, f2, f3, x, y, z, 1, [0.5 0]);
  error ('one output accepted');
catch err
  assert (err.message, 'palmerusk: 3 outputs are required');
end
n = rows (V);
g = f2;
g(7) = n + 1;
h = f3;
h(2) = 0.5;
bad = {
  {f1, g, f3, x, y, z, 1, [0.5 0]},               sprintf('F2(7) = %d is not a vertex index in 1..%d.', n + 1, n)
  {f1, f2, h, x, y, z, 1, [0.5 0]},               sprintf('F3(2) = 0.5 is not a vertex index in 1..%d.', n)
  {f1, f2(2:end), f3, x, y, z, 1, [0.5 0]},       'F1, F2 and F3 must be real double arrays with as many elements each.'
  {int32(f1), f2, f3, x, y, z, 1, [0.5 0]},       'F1, F2 and F3 must be real double arrays with as many elements each.'
  {f1, f2, f3, x, y(2:end), z, 1, [0.5 0]},       'Vx, Vy and Vz must be real double arrays with as many elements each.'
  {f1, f2, f3, x, y, single(z), 1, [0.5 0]},      'Vx, Vy and Vz must be real double arrays with as many elements each.'
  {f1, f2, f3, x, y, z, Inf, [0.5 0]},            'iterations must be a finite number.'
  {f1, f2, f3, x, y, z, NaN, [0.5 0]},            'iterations must be a finite number.'
  {f1, f2, f3, x, y, z, [], [0.5 0]},             'iterations must be a real double number.'
  {f1, f2, f3, x, y, z, 1, 0.5},                  'Input 8 must be a real double array [lambda sigma].'
};
for k = 1:rows (bad)
  assert_mex_error (@() smooth3 (bad{k, 1}{:}), m, bad{k, 2});
end
disp PASS
