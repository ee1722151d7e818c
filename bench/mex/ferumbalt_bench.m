% ferumbalt against blocked brute force (squared distances by a matrix
% product, then min) at 10^4 uniform points.
1;

function [index, sqDist] = brute_force (A, B)
  N = columns (B);
  index = zeros (N, 1);
  sqDist = zeros (N, 1);
  aa = sum (A .^ 2, 1)';
  block = 1000;
  for first = 1:block:N
    cols = first:min (first + block - 1, N);
    q = B(:, cols);
    D = aa - 2 * (A' * q) + sum (q .^ 2, 1);
    [sqDist(cols), index(cols)] = min (D, [], 1);
  end
end

function index = nearest (A, B)
  index = ferumbalt (A, B);
end

rand ('state', 4);
A = rand (3, 1e4);
B = rand (3, 1e4);
[i1, d1] = ferumbalt (A, B);
[i2, d2] = brute_force (A, B);
assert (d1, d2, 1e-12);
t_base = bench_time (@() brute_force (A, B));
t = bench_time (@() nearest (A, B));
bench_ratio ('ferumbalt, 10^4 points', t, 'blocked brute force', t_base);
