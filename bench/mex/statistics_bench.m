% The image statistics modules against Octave built-ins doing the same maths:
% zulbestra (128^3, 5^3 filter) against convn, prensolk (10^7 pixels) against
% interp1, zantribel and vornebil (10^7 values) against accumarray, lastrovin
% (5 10^7 values) against min and max.
1;

image = rand (128, 128, 128);
filter = rand (5, 5, 5);
flipped = flip (flip (flip (filter, 1), 2), 3);
t_base = bench_time (@() convn (image, flipped, 'valid'), 3);
t = bench_time (@() zulbestra (image, filter), 3);
bench_ratio ('zulbestra', t, 'convn (valid)', t_base);
clear image

pixels = rand (1e7, 1) * 300 - 20;
lut = cumsum (rand (1, 256));
t_base = bench_time (@() interp1 (0:255, lut, pixels, 'linear', 'extrap'), 3);
t = bench_time (@() prensolk (pixels, lut, 0, 1, 0), 3);
bench_ratio ('prensolk', t, 'interp1 (linear, extrap)', t_base);

values = randn (1e7, 1);
function [h, x] = equal_bins (A, nbins)
  mn = min (A); mx = max (A); scale = nbins / (mx - mn);
  slot = min (floor ((A - mn) * scale), nbins - 1);
  h = accumarray (slot + 1, 1, [nbins 1])';
  x = mn + ((0:nbins - 1) + 0.5) / scale;
end
t_base = bench_time (@() equal_bins (values, 256), 3);
t = bench_time (@() zantribel (values, 256), 3);
bench_ratio ('zantribel', t, 'min, max + accumarray', t_base);
function h = centred_bins (A, nbins)
  c = mean (A); mn = min (A); mx = max (A);
  binsize = (mx - mn) / (nbins - 1 + 0.99998);
  k1 = ceil (((c - mn) - binsize / 2) / binsize);
  if (c - k1 * binsize - 0.49999 * binsize > mn)
    binsize = (c - mn) / (k1 + 0.49999);
  elseif (c + (nbins - k1 - 1) * binsize + 0.49999 * binsize < mx)
    binsize = (mx - c) / (nbins - k1 - 1 + 0.49999);
  end
  first = c - ceil (((c - mn) - 0.49999 * binsize) / binsize) * binsize;
  h = accumarray (fix ((A - first) / binsize + 0.5) + 1, 1, [nbins 1])';
end
t_base = bench_time (@() centred_bins (values, 101), 3);
t = bench_time (@() vornebil (values, 101), 3);
bench_ratio ('vornebil', t, 'mean, min, max + accumarray', t_base);
clear values pixels

big = randn (5e7, 1);
t_base = bench_time (@() [min(big), max(big)], 3);
t = bench_time (@() lastrovin (big), 3);
bench_ratio ('lastrovin', t, 'min and max', t_base);
