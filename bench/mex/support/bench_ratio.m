function ratio = bench_ratio (name, t, what, t_base)
  % bench_ratio (name, t, what, t_base): prints a result beside its baseline
  % measured in the same session, worded as the C++ benchmarks' reporter:
  %   "  <name>: <ratio>x the time of <what>"
  % after both times. Returns the ratio.
  ratio = t / t_base;
  fprintf ('  %-52s %10.4g s\n', what, t_base);
  fprintf ('  %-52s %10.4g s\n', name, t);
  fprintf ('  %s: %.3gx the time of %s\n', name, ratio, what);
end
