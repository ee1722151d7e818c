function idx = pyramid_index (n, before, after, rule)
  % idx = pyramid_index (n, before, after, rule): 1-based indices that pad an
  % axis of length n by BEFORE and AFTER samples as RULE reads them
  % ('reflect1': mirror about the edge sample; 'circular': wrap around).
  i = (1 - before):(n + after);
  switch (rule)
    case 'reflect1'
      idx = i;
      idx(i < 1) = 2 - i(i < 1);
      idx(i > n) = 2 * n - i(i > n);
    case 'circular'
      idx = mod (i - 1, n) + 1;
    otherwise
      error ('pyramid_index: no rule %s', rule);
  end
end
