% kesprivan: curvature-weighted smoothing against a per-vertex loop.
1;

function V = reference (V, Ne, iterations, lambda)
  unit = @(x) x / (sqrt (sum (x .^ 2)) + 1e-14);
  angle = @(a, b) acos (min (max (sum (a .* b), -1), 1));
  for s = 1:ceil (max (iterations, 0))
    old = V;
    for i = 1:rows (V)
      R = Ne{i};
      k = numel (R);
      if (k == 0)
        continue;
      end
      P = old(i, :);
      wsum = 1e-14;
      acc = [0 0 0];
      for j = 1:k
        C = old(R(j), :);
        A = old(R(mod (j - 2, k) + 1), :);
        B = old(R(mod (j, k) + 1), :);
        alpha = angle (unit (A - C), unit (P - A));
        beta = angle (unit (B - C), unit (P - B));
        acc = acc + (P - C) * (alpha + beta);
        wsum = wsum + alpha + beta;
      end
      V(i, :) = P - lambda * acc / wsum;
    end
  end
end

function V = smooth (V, varargin)
  % The faces are not read: junk stands in for them.
  [x, y, z] = kesprivan ('F1', {}, [], V(:, 1), V(:, 2), V(:, 3), varargin{:});
  V = [x y z];
end

function smooth3 (varargin)
  [~, ~, ~] = kesprivan (varargin{:});
end

[F, V] = irregular_mesh (12, 4);
Ne = holbrenik (F(:, 1), F(:, 2), F(:, 3), V(:, 1), V(:, 2), V(:, 3));
assert (isempty (Ne{end}));  % the vertex in no face
for iterations = [0 1 2 1.5 -2]
  for lambda = [0.3 1]
    assert (smooth (V, iterations, lambda, Ne), reference (V, Ne, iterations, lambda), 1e-12);
  end
end
assert (smooth (V, 0, 0.5, Ne), V);
assert (smooth (V, 2, 0, Ne), V);  % lambda 0
one = smooth (V, 1, 0.5, Ne);
two = smooth (V, 2, 0.5, Ne);
assert (max (abs (one(:) - two(:))) > 1e-3);
assert (smooth (V, 1.5, 0.5, Ne), two);
assert (one(end, :), V(end, :));
% An emptied cell leaves its vertex in place; rings as rows do as columns.
Ne2 = cellfun (@(r) r', Ne, 'UniformOutput', false);
Ne2{5} = [];
S = smooth (V, 1, 0.5, Ne2);
assert (S(5, :), V(5, :));
assert (S([1:4 6:end], :), one([1:4 6:end], :), 1e-15);

% Rings of collinear points about 100 mm apart: their unit dots round
% beyond +-1 now and then; the positions stay finite.
rand ('state', 5);
k = 200;
c = 100 + rand (k, 3);
d = rand (k, 3) - 0.5;
d = d ./ sqrt (sum (d .^ 2, 2));
t = 100 * (0.5 + rand (k, 3));
V = [c; c + t(:, 1) .* d; c + t(:, 2) .* d; c - t(:, 3) .* d];
Ne = arrayfun (@(i) [k + i; 2 * k + i; 3 * k + i], (1:k)', 'UniformOutput', false);
Ne(end + 1:4 * k) = {[]};
unit = @(x) x ./ (sqrt (sum (x .^ 2, 2)) + 1e-14);
P = repmat (V(1:k, :), 3, 1);
C = V(k+1:end, :);                               % each ring entry
A = V([3*k+1:4*k, k+1:2*k, 2*k+1:3*k], :);       % and the one before it
assert (any (abs (sum (unit (A - C) .* unit (P - A), 2)) > 1));  % the fixture reaches the clamp
S = smooth (V, 1, 0.5, Ne);
assert (all (isfinite (S(:))));
assert (S, reference (V, Ne, 1, 0.5), 1e-9);

m = 'kesprivan';
x = V(:, 1); y = V(:, 2); z = V(:, 3);
n = rows (V);
assert_mex_error (@() smooth3 (1, 2, 3, x, y, z, 1, 0.5), m, '9 inputs are required.');
% Without arguments: the usage text, which says the iteration count is not
% capped, then the count's refusal.
assert_usage_text (m, '[Vx, Vy, Vz] = kesprivan(F1, F2, F3, Vx, Vy, Vz, iterations, lambda, Ne)', ...
                   'The count is not capped', '9 inputs are required.');
try
  a = kesprivan (1, 2, 3, x, y, z, 1, 0.5, Ne);
  error ('one output accepted');
catch err
  assert (err.message, 'kesprivan: 3 outputs are required');
end
far = Ne;
far{7} = [1 n + 1];
bad = {
  {1, 2, 3, x, y, z, 1, 0.5, Ne(1:end-1)},     sprintf('Ne must be a cell array of one ring per vertex (%d cells).', n)
  {1, 2, 3, x, y, z, 1, 0.5, ones(n, 1)},      sprintf('Ne must be a cell array of one ring per vertex (%d cells).', n)
  {1, 2, 3, x, y, z, 1, 0.5, far},             sprintf('Ne{7}(2) = %d is not a vertex index in 1..%d.', n + 1, n)
  {1, 2, 3, x, y, z, 1, 0.5, [{int32(1)}; Ne(2:end)]}, 'Each cell of Ne must be a real double array of vertex indices.'
  {1, 2, 3, x, y, z, Inf, 0.5, Ne},            'iterations must be a finite number.'
  {1, 2, 3, x, y, z, 1, [], Ne},               'lambda must be a real double number.'
  {1, 2, 3, x, y(2:end), z, 1, 0.5, Ne},       'Vx, Vy and Vz must be real double arrays with as many elements each.'
};
for k = 1:rows (bad)
  assert_mex_error (@() smooth3 (bad{k, 1}{:}), m, bad{k, 2});
end
disp PASS
