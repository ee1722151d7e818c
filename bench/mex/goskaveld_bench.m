% goskaveld against blocked brute force (squared distances by a matrix
% product, then min) at 10^4 and 10^5 uniform points.
1;

function index = nearest (src, dest)
  index = goskaveld (src, dest);
end

rand ('state', 3);
for n = [1e4 1e5]
  src = rand (3, n);
  dest = rand (3, n);
  [i1, d1] = goskaveld (src, dest);
  if (n <= 1e4)
    [i2, d2] = blocked_nearest (src, dest);
    assert (d1, sum ((dest(:, i2) - src) .^ 2, 1), 1e-12);
    t_base = bench_time (@() blocked_nearest (src, dest));
    t = bench_time (@() nearest (src, dest));
  else
    % The brute force's time grows with the number of queries: time a 20th
    % of them once (several minutes for all) and scale.
    part = src(:, 1:n / 20);
    start = tic ();
    [i2, d2] = blocked_nearest (part, dest);
    t_base = 20 * toc (start);
    assert (d1(1:n / 20), sum ((dest(:, i2) - part) .^ 2, 1), 1e-12);
    t = bench_time (@() nearest (src, dest), 3);
  end
  bench_ratio (sprintf ('goskaveld, %g points', n), t, 'blocked brute force', t_base);
end
