% palmerusk (10 iterations) on a closed torus of 10^6 faces against the
% same smoothing vectorised with accumarray.
1;
addpath (fullfile (fileparts (mfilename ('fullpath')), '..', '..', 'tests', 'mex', 'support'));

function V = vectorised (F, V, iterations, lambda, sigma)
  n = rows (V);
  E = [F(:, [1 2]); F(:, [2 3]); F(:, [3 1])];
  ends = [E(:, 1); E(:, 2)];
  for s = 1:iterations
    w = 1 ./ (sqrt (sum ((V(E(:, 1), :) - V(E(:, 2), :)) .^ 2, 2)) + sigma);
    W = accumarray (ends, [w; w], [n 1]);
    acc = [accumarray(ends, [w .* V(E(:, 2), 1); w .* V(E(:, 1), 1)], [n 1]), ...
           accumarray(ends, [w .* V(E(:, 2), 2); w .* V(E(:, 1), 2)], [n 1]), ...
           accumarray(ends, [w .* V(E(:, 2), 3); w .* V(E(:, 1), 3)], [n 1])];
    V = V + (acc ./ W - V) * lambda;
  end
end

function V = module (F, V, iterations, lambda, sigma)
  [x, y, z] = palmerusk (F(:, 1), F(:, 2), F(:, 3), V(:, 1), V(:, 2), V(:, 3), iterations, [lambda sigma]);
  V = [x y z];
end

[F, V] = torus_mesh (1000, 500, 3, 1);
V += 0.01 * randn (size (V));
assert (module (F, V, 2, 0.5, 0.1), vectorised (F, V, 2, 0.5, 0.1), 1e-9);
t_base = bench_time (@() vectorised (F, V, 10, 0.5, 0.1));
t = bench_time (@() module (F, V, 10, 0.5, 0.1));
bench_ratio ('palmerusk, 10 iterations, 10^6 faces', t, 'the accumarray form', t_base);
