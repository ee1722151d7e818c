% ferumbalt against blocked brute force (squared distances by a matrix
% product, then min) at 10^4 uniform points.
1;

function index = nearest (A, B)
  index = ferumbalt (A, B);
end

rand ('state', 4);
A = rand (3, 1e4);
B = rand (3, 1e4);
[i1, d1] = ferumbalt (A, B);
[i2, d2] = blocked_nearest (B, A);
assert (d1, sum ((A(:, i2) - B) .^ 2, 1)', 1e-12);
t_base = bench_time (@() blocked_nearest (B, A));
t = bench_time (@() nearest (A, B));
bench_ratio ('ferumbalt, 10^4 points', t, 'blocked brute force', t_base);
