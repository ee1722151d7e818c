function t = bench_time (f, repeats, warmup)
  % t = bench_time (f, repeats, warmup): the median wall time in seconds of
  % f () over REPEATS runs (default 5), after one warm-up run that is not
  % counted (WARMUP false: none, for slow baselines).
  if (nargin < 2)
    repeats = 5;
  end
  if (nargin < 3 || warmup)
    f ();
  end
  times = zeros (1, repeats);
  for k = 1:repeats
    start = tic ();
    f ();
    times(k) = toc (start);
  end
  t = median (times);
end
