% vornebil: histogram with a bin count or a bin size, placed around a centre.
1;

% [0 10], defaults: 101 bins of width 5 / 50.49999, the first centre half a
% bin above 0, bin 51 (1-based) centred on the mean 5, each value in an end bin.
[counts, centres] = vornebil ([0 10]);
w = 5 / 50.49999;
assert (size (counts), [1 101]);
assert (centres(2) - centres(1), w, 1e-12);
assert (centres(1), 5 - 50 * w, 1e-12);
assert (centres(1) > 0 && centres(1) < w);
assert (centres(51), 5, 1e-12);
assert (counts, [1, zeros(1, 99), 1]);

% Values 0 .. 10, bin size 1 around 5: 11 bins centred on 0 .. 10.
[counts, centres] = vornebil (0:10, -1, 5);
assert (centres, 0:10, 1e-12);
assert (counts, ones (1, 11));
% A single output leaves the centres out.
assert (vornebil (0:10, -1, 5), ones (1, 11));

% Against the bin rule on spread data: bin trunc((v - first) / size + 0.5).
data = [randn(1, 5000) * 3 + 1, 7.25];
for args = {{}, {37}, {-0.4}, {25, 0.3}, {-1.5, -2}}
  [counts, centres] = vornebil (data, args{1}{:});
  first = centres(1); binsize = centres(2) - centres(1);
  bins = fix ((data - first) / binsize + 0.5);
  assert (all (bins >= 0 & bins < numel (counts)));
  assert (counts, accumarray (bins' + 1, 1, [numel(counts), 1])');
  assert (sum (counts), numel (data));
end

% 4000 bins at most, tested on the count; the count is printed first.
[text, message] = capture_output ('vornebil (1:10, 5000)');
assert (text, "nbins: 5000,  MAXBINS: 4000\n");
assert (message, 'vornebil: Number of vornebil bins has exceeded maximum');
assert (numel (vornebil (1:10, 4000)), 4000);
[text, message] = capture_output ('vornebil (1:10, Inf)');
assert (text, "nbins: 2147483647,  MAXBINS: 4000\n");
[text, message] = capture_output ('vornebil ([0 1e300], -1e-300)');
assert (text, "nbins: 2147483647,  MAXBINS: 4000\n");
assert (message, 'vornebil: Number of vornebil bins has exceeded maximum');

% Constant data: one bin of a given size; a bin count is refused.
[counts, centres] = vornebil (4 * ones (3, 3), -0.5);
assert (counts, 9);
assert (centres, 4);
assert_mex_error (@() vornebil (4 * ones (3, 3)), 'vornebil', ...
  'MTX is constant: a bin count has no width to spread; give a bin size (a negative NBINS_OR_BINSIZE).');

% A NaN value (not the first) is not counted and prints its range line; with
% the default centre (the mean) it is refused, as are infinite values.
[text, message] = capture_output ('nan_counts = vornebil ([0 NaN 10], -1, 5);');
assert (message, '');
assert (nan_counts, [1 zeros(1, 9) 1]);
assert (text, "VORNEBIL warning: value nan outside of range [-0.500000,10.500000]\n");  % C's %f of NaN
assert_mex_error (@() vornebil ([0 NaN 10]), 'vornebil', 'BIN_CENTER must be finite (by default it is the mean of MTX).');
assert_mex_error (@() vornebil ([NaN 0 10], -1, 5), 'vornebil', 'The smallest and largest MTX values must be finite.');
assert_mex_error (@() vornebil ([0 Inf], -1, 5), 'vornebil', 'The smallest and largest MTX values must be finite.');
assert_mex_error (@() vornebil ([0 10], -1, Inf), 'vornebil', 'BIN_CENTER must be finite (by default it is the mean of MTX).');

refusals = {
  @() vornebil (), 'requires at least 1 argument.'
  @() vornebil (single ([0 10])), 'MTX arg must be a real non-sparse matrix.'
  @() vornebil (uint8 ([0 10])), 'MTX arg must be a real non-sparse matrix.'
  @() vornebil (sparse ([0 10])), 'MTX arg must be a real non-sparse matrix.'
  @() vornebil ([0 10] + 1i), 'MTX arg must be a real non-sparse matrix.'
  @() vornebil ([]), 'MTX must not be empty.'
  @() vornebil ([0 10], 5, single (1)), 'BIN_CENTER arg must be a real scalar.'
  @() vornebil ([0 10], 5, [1 2]), 'BIN_CENTER must be a real scalar.'
  @() vornebil ([0 10], int8 (5), 1), 'NBINS_OR_BINSIZE arg must be a real scalar.'
  @() vornebil ([0 10], []), 'NBINS_OR_BINSIZE must be a real scalar.'
  @() vornebil ([0 10], 0), 'NBINS must be greater than zero.'
  @() vornebil ([0 10], 0.49), 'NBINS must be greater than zero.'
  @() vornebil ([0 10], NaN), 'NBINS_OR_BINSIZE must not be NaN.'
  @() vornebil ([0 10], -Inf), 'The bin size (a negative NBINS_OR_BINSIZE) must be finite.'
};
for k = 1:rows (refusals)
  assert_mex_error (refusals{k, 1}, 'vornebil', refusals{k, 2});
end
disp PASS
