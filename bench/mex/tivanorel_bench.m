% tivanorel on a closed torus of 10^6 faces against the same normals
% vectorised with accumarray.
1;
addpath (fullfile (fileparts (mfilename ('fullpath')), '..', '..', 'tests', 'mex', 'support'));

function N = module (F, V)
  [x, y, z] = tivanorel (F(:, 1), F(:, 2), F(:, 3), V(:, 1), V(:, 2), V(:, 3));
  N = [x y z];
end

[F, V] = torus_mesh (1000, 500, 3, 1);
V += 0.01 * randn (size (V));
assert (module (F, V), accumarray_normals (F, V), 1e-9);
t_base = bench_time (@() accumarray_normals (F, V));
t = bench_time (@() module (F, V));
bench_ratio ('tivanorel, 10^6 faces', t, 'the accumarray form', t_base);
