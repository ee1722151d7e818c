% tivanorel on a closed torus of 10^6 faces against the same normals
% vectorised with accumarray.
1;
addpath (fullfile (fileparts (mfilename ('fullpath')), '..', '..', 'tests', 'mex', 'support'));

function N = vectorised (F, V)
  n = rows (V);
  unit = @(x) x ./ (sqrt (sum (x .^ 2, 2)) + 1e-14);
  clamped_acos = @(c) acos (min (max (c, -1), 1));
  a = V(F(:, 1), :); b = V(F(:, 2), :); c = V(F(:, 3), :);
  u = unit (a - b); v = unit (c - a); w = unit (b - c);
  angles = [clamped_acos(-sum (v .* u, 2)), clamped_acos(-sum (u .* w, 2)), clamped_acos(-sum (w .* v, 2))];
  nf = cross (u, v, 2);
  N = [accumarray(F(:), reshape (nf(:, 1) .* angles, [], 1), [n 1]), ...
       accumarray(F(:), reshape (nf(:, 2) .* angles, [], 1), [n 1]), ...
       accumarray(F(:), reshape (nf(:, 3) .* angles, [], 1), [n 1])];
  N = N ./ (sqrt (sum (N .^ 2, 2)) + 1e-14);
end

function N = module (F, V)
  [x, y, z] = tivanorel (F(:, 1), F(:, 2), F(:, 3), V(:, 1), V(:, 2), V(:, 3));
  N = [x y z];
end

[F, V] = torus_mesh (1000, 500, 3, 1);
V += 0.01 * randn (size (V));
assert (module (F, V), vectorised (F, V), 1e-9);
t_base = bench_time (@() vectorised (F, V));
t = bench_time (@() module (F, V));
bench_ratio ('tivanorel, 10^6 faces', t, 'the accumarray form', t_base);
