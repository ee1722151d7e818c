% zantribel and histogram (the same module under two names): equal-width
% bins between the extremes, the last closed on both sides.
1;

for name = {'zantribel', 'histogram'}
  f = str2func (name{1});
  [h, x] = f ([0 1 2 3], 2);
  assert (h, [2 2]);
  assert (x, [0.75 2.25]);
  % Against hist on data off the bin edges (hist closes bins on the right,
  % these on the left: only values on an edge could differ).
  A = reshape ([0, 10, 0.3 + 9.4 * rand(1, 998)], 20, 50);
  A(abs (mod (A * 3.7, 1)) < 1e-6) = 5.05;  % keep clear of the edges of 37 bins
  [h, x] = f (A, 37);
  [hh, xx] = hist (A(:), 37);
  assert (h, hh);
  assert (x, xx, 1e-12);
  % Default 256 bins; all elements of an N-D array count.
  [h, x] = f (A);
  assert (size (h), [1 256]);
  assert (size (x), [1 256]);
  assert (sum (h), numel (A));
  assert (h(end) >= 1 && h(1) >= 1);
  % Nbins is read only when there are exactly two inputs, truncated.
  assert (numel (f (A, 37, 5)), 256);
  assert (f (A, 37.9), f (A, 37));
  assert (f (A, int8 (37)), f (A, 37));
  % A NaN (not first) is not counted.
  assert (f ([0 NaN 1 2 3], 2), [2 2]);
  % Refusals.
  refusals = {
    @() f (single (A)), 'A must be a real double array.'
    @() f (uint8 (A)), 'A must be a real double array.'
    @() f (A + 1i), 'A must be a real double array.'
    @() f ([]), 'A must not be empty.'
    @() f (A, 0), 'Nbins must be at least 1.'
    @() f (A, 0.9), 'Nbins must be at least 1.'
    @() f (A, -3), 'Nbins must be at least 1.'
    @() f (A, NaN), 'Nbins must be at least 1.'
    @() f (A, []), 'Nbins must be a real scalar.'
    @() f (A, 2^64), 'Nbins is too large.'
    @() f (5 * ones (3)), 'A must span a range: max(A) - min(A) must be finite and positive.'
    @() f ([0 Inf 1]), 'A must span a range: max(A) - min(A) must be finite and positive.'
    @() f ([NaN 0 1]), 'A must span a range: max(A) - min(A) must be finite and positive.'
  };
  for k = 1:rows (refusals)
    assert_mex_error (refusals{k, 1}, name{1}, refusals{k, 2});
  end
end

% Help texts, each module its own.
assert (capture_output ('zantribel'), ["[h, x] = zantribel(A, <Nbins>);\n", ...
        "    Computes the histogram of a N-dimensional array (A), \n", ...
        "    using Nbins intervals (default = 256). \n"]);
assert (capture_output ('histogram'), ["[h, x] = histogram(A, Nbins);\n", ...
        "    Computes the histogram of a N-dimensional array (A), \n", ...
        "    using Nbins intervals. \n"]);
disp PASS
