% quenmarot on 10^5 tensors beside an eig loop (values sorted descending).
1;
randn ('seed', 3);
n = 1e5;
d = [1e-3 * (1 + rand(3, n)); 3e-4 * randn(3, n)];
tensors = reshape (d', 100, 100, 10, 6);
function [vec, val] = run_quenmarot (tensors)
  [vec, val] = quenmarot (tensors);
end
t_ours = bench_time (@() run_quenmarot (tensors), 5);
function [V, L] = eig_loop (d)
  n = columns (d);
  V = zeros (3, 3, n);
  L = zeros (3, n);
  for i = 1:n
    [E, D] = eig ([d(1, i) d(4, i) d(5, i); d(4, i) d(2, i) d(6, i); d(5, i) d(6, i) d(3, i)]);
    [L(:, i), k] = sort (diag (D), 'descend');
    V(:, :, i) = E(:, k);
  end
end
t_base = bench_time (@() eig_loop (d), 1, false);
bench_ratio ('quenmarot, 10^5 tensors', t_ours, 'an eig loop', t_base);
