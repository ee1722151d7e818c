% lastrovin: minimum and maximum in one pass.
1;

A = randn (40, 30, 2);
[mn, mx] = lastrovin (A);
assert (mn, min (A(:)));
assert (mx, max (A(:)));
[mn, mx] = lastrovin (7);
assert ([mn, mx], [7 7]);
assert (lastrovin (A), min (A(:)));  % one output: the minimum alone
% A later NaN is passed over; a first NaN stays.
[mn, mx] = lastrovin ([3 NaN -2 9]);
assert ([mn, mx], [-2 9]);
[mn, mx] = lastrovin ([NaN 3 -2]);
assert (isnan (mn) && isnan (mx));
[mn, mx] = lastrovin ([-Inf 1 Inf]);
assert ([mn, mx], [-Inf Inf]);

refusals = {
  @() lastrovin (), 'requires 1 argument.'
  @() lastrovin (A, A), 'requires 1 argument.'
  @() lastrovin (single (A)), 'MTX arg must be a real non-sparse matrix.'
  @() lastrovin (int32 (A)), 'MTX arg must be a real non-sparse matrix.'
  @() lastrovin (sparse (A(:, :, 1))), 'MTX arg must be a real non-sparse matrix.'
  @() lastrovin (A + 1i), 'MTX arg must be a real non-sparse matrix.'
  @() lastrovin ([]), 'MTX must not be empty.'
};
for k = 1:rows (refusals)
  assert_mex_error (refusals{k, 1}, 'lastrovin', refusals{k, 2});
end
disp PASS
