function t = bench_time (f, repeats)
  % t = bench_time (f, repeats): the median wall time in seconds of f () over
  % REPEATS runs (default 5), after one warm-up run that is not counted.
  if (nargin < 2)
    repeats = 5;
  end
  f ();
  times = zeros (1, repeats);
  for k = 1:repeats
    start = tic ();
    f ();
    times(k) = toc (start);
  end
  t = median (times);
end
