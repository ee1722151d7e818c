% prensolk: every pixel through a lookup table, linear inside it and
% extrapolated from its end pairs, against interp1 (..., 'extrap').
1;

lut = [3 5 4 10 -2 0.5];
origin = -1.5; inc = 0.75;
xs = origin + (0:numel (lut) - 1) * inc;
image = reshape (linspace (-4, 5, 120), 10, 12);
[text, message] = capture_output ('res = prensolk (image, lut, origin, inc);');
assert (message, '');
assert (size (res), size (image));
assert (res, interp1 (xs, lut, image, 'linear', 'extrap'), 1e-12);
% Each direction's warning once, however many pixels lie outside.
assert (text, ["Warning: Extrapolating to left of lookup table...\n", ...
               "Warning: Extrapolating to right of lookup table...\n"]);
% WARNINGS 0 is silent; any value truncated to 0 also; NaN is not 0.
assert (capture_output ('prensolk (image, lut'', origin, inc, 0);'), '');
assert (capture_output ('prensolk (image, lut, origin, inc, 0.7);'), '');
assert (! isempty (capture_output ('prensolk (image, lut, origin, inc, NaN);')));
% Inside the table (or up to one step below it) no warning.
assert (capture_output ('prensolk ([-2.2 -1.5 0 1.9], lut, origin, inc);'), '');
assert (capture_output ('prensolk (2.25, lut, origin, inc);'), ...
        "Warning: Extrapolating to right of lookup table...\n");  % the last entry itself
% A column table gives the same.
assert (prensolk (image, lut', origin, inc, 0), res);
% A NaN pixel gives NaN and no warning.
[text, ~] = capture_output ('nan_res = prensolk ([0 NaN 1], lut, origin, inc);');
assert (text, '');
assert (isnan (nan_res(2)) && all (isfinite (nan_res([1 3]))));
% INCREMENT not above 0: every pixel the first entry.
assert (prensolk (image, lut, origin, 0), 3 * ones (size (image)));
assert (prensolk (image, lut, origin, -1), 3 * ones (size (image)));
% Two entries: a line through both.
assert (prensolk ([-10 0 0.5 7], [1 3], 0, 1, 0), [-19 1 2 15], 1e-12);

refusals = {
  @() prensolk (image, lut, origin), 'requres  at least 4 args.'
  @() prensolk (single (image), lut, origin, inc), 'IMAGE arg must be a real non-sparse matrix.'
  @() prensolk (uint8 (image), lut, origin, inc), 'IMAGE arg must be a real non-sparse matrix.'
  @() prensolk (image + 1i, lut, origin, inc), 'IMAGE arg must be a real non-sparse matrix.'
  @() prensolk (sparse (image), lut, origin, inc), 'IMAGE arg must be a real non-sparse matrix.'
  @() prensolk (image, single (lut), origin, inc), 'LUT arg must be a real non-sparse matrix.'
  @() prensolk (image, [lut; lut], origin, inc), 'Lookup table must be a row or column vector.'
  @() prensolk (image, [], origin, inc), 'Lookup table must be a row or column vector.'
  @() prensolk (image, 5, origin, inc), 'Lookup table must have at least two entries.'
  @() prensolk (image, zeros (1, 0), origin, inc), 'Lookup table must have at least two entries.'
  @() prensolk (image, lut, [1 2], inc), 'ORIGIN arg must be a real scalar.'
  @() prensolk (image, lut, int8 (1), inc), 'ORIGIN arg must be a real scalar.'
  @() prensolk (image, lut, origin, []), 'INCREMENT arg must be a real scalar.'
  @() prensolk (image, lut, origin, 1i), 'INCREMENT arg must be a real scalar.'
  @() prensolk (image, lut, origin, inc, single (1)), 'WARINGS arg must be a real scalar.'
  @() prensolk (image, lut, origin, inc, [1 1]), 'WARNINGS arg must be a real scalar.'
};
for k = 1:rows (refusals)
  assert_mex_error (refusals{k, 1}, 'prensolk', refusals{k, 2});
end
disp PASS
