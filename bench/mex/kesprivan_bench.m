% kesprivan (10 iterations) on a closed torus of 10^6 faces against the same
% smoothing vectorised, the rings as an index array (valence 6 everywhere).
1;
addpath (fullfile (fileparts (mfilename ('fullpath')), '..', '..', 'tests', 'mex', 'support'));

function V = vectorised (V, R, iterations, lambda)
  k = columns (R);
  unit = @(x) x ./ (sqrt (sum (x .^ 2, 2)) + 1e-14);
  angle = @(a, b) acos (min (max (sum (a .* b, 2), -1), 1));
  for s = 1:iterations
    acc = zeros (size (V));
    wsum = 1e-14 * ones (rows (V), 1);
    for j = 1:k
      C = V(R(:, j), :);
      A = V(R(:, mod (j - 2, k) + 1), :);
      B = V(R(:, mod (j, k) + 1), :);
      w = angle (unit (A - C), unit (V - A)) + angle (unit (B - C), unit (V - B));
      acc += (V - C) .* w;
      wsum += w;
    end
    V = V - lambda * acc ./ wsum;
  end
end

function V = module (V, Ne, iterations, lambda)
  [x, y, z] = kesprivan ([], [], [], V(:, 1), V(:, 2), V(:, 3), iterations, lambda, Ne);
  V = [x y z];
end

[F, V] = torus_mesh (1000, 500, 3, 1);
V += 0.01 * randn (size (V));
Ne = holbrenik (F(:, 1), F(:, 2), F(:, 3), V(:, 1), V(:, 2), V(:, 3));
R = [Ne{:}]';
assert (module (V, Ne, 2, 0.3), vectorised (V, R, 2, 0.3), 1e-9);
t_base = bench_time (@() vectorised (V, R, 10, 0.3));
t = bench_time (@() module (V, Ne, 10, 0.3));
bench_ratio ('kesprivan, 10 iterations, 10^6 faces', t, 'the vectorised form (rings as an index array)', t_base);
