% palmerusk (10 iterations) on a closed torus of 10^6 faces against the
% same smoothing vectorised with accumarray.
1;
addpath (fullfile (fileparts (mfilename ('fullpath')), '..', '..', 'tests', 'mex', 'support'));

function V = module (F, V, iterations, lambda, sigma)
  [x, y, z] = palmerusk (F(:, 1), F(:, 2), F(:, 3), V(:, 1), V(:, 2), V(:, 3), iterations, [lambda sigma]);
  V = [x y z];
end

[F, V] = torus_mesh (1000, 500, 3, 1);
V += 0.01 * randn (size (V));
assert (module (F, V, 2, 0.5, 0.1), accumarray_smoothing (F, V, 2, 0.5, 0.1), 1e-9);
t_base = bench_time (@() accumarray_smoothing (F, V, 10, 0.5, 0.1));
t = bench_time (@() module (F, V, 10, 0.5, 0.1));
bench_ratio ('palmerusk, 10 iterations, 10^6 faces', t, 'the accumarray form', t_base);
