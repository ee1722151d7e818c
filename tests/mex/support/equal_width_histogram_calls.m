function calls = equal_width_histogram_calls ()
  % calls = equal_width_histogram_calls (): valid calls {args, nout} of
  % zantribel and histogram (the same kernel): with a bin count and both
  % outputs, and with the default count.
  rand ('seed', 7);
  A = rand (5, 4);
  calls = {{A, 16}, 2
           {A}, 1};
end
