% tembrisk: joint histogram of two stored uint8 volumes under the Rohde
% transform, against an Octave reference of the same steps.
1;

function close_in_mass (H, R, what)
  % Single-precision rounding may move an odd sample over a bin edge.
  assert (sum (abs (H(:) - R(:))) <= 1e-3 * sum (R(:)), '%s: L1 %g of mass %g', what, ...
          sum (abs (H(:) - R(:))), sum (R(:)));
  assert (sum (R(:)) > 100, '%s: too few samples to say anything', what);
end

function R = reference (target, source, p, spacing)
  pts = registration_grid (size (target), spacing, true);
  R = joint_histogram_ref (target, source, pts, rohde_points (p, pts, 'named'), ones (rows (pts), 1));
end

% Smooth volumes, so that interpolated values spread over many bins.
[x, y, z] = ndgrid (1:24, 1:22, 1:20);
target = uint8 (127.5 + 120 * sin (x / 4) .* cos (y / 5) .* cos (z / 6));
source = uint8 (127.5 + 120 * sin ((x + 1) / 4.5) .* cos (y / 5) .* cos ((z - 1) / 6));
source = source(1:23, :, 1:19);  % its own dimensions

% Rigid and warped sets, each warped axis, several spacings.
rigid = [0.7, -0.4, 0.3, 0.05, -0.03, 0.04];
warp = [1e-3, -2e-3, 1.5e-3, 1e-5, -2e-5, 1.5e-5, 1e-5, -1e-5];
cases = {[rigid, zeros(1, 9)], [1 1 1];
         [rigid, warp, 1], [1.5 2 1];
         [rigid, warp, 2], [1 1 1];
         [rigid, warp, 3], [2 1.5 2]};
for k = 1:rows (cases)
  H = tembrisk (target, source, cases{k, 1}, cases{k, 2});
  assert (size (H), [256 256]);
  close_in_mass (H, reference (target, source, cases{k, 1}, cases{k, 2}), sprintf ('case %d', k));
end

% Default spacing is [1 1 1]; six parameters equal fifteen with p6-p14 zero.
assert (isequal (tembrisk (target, source, rigid), tembrisk (target, source, [rigid, zeros(1, 9)], [1 1 1])));

% p14, truncated: 1-3 name the warped axis, any other value means no warp.
unwarped = tembrisk (target, source, [rigid, zeros(1, 9)]);
for p14 = [0, 4, -1, NaN]
  assert (isequal (tembrisk (target, source, [rigid, warp, p14]), unwarped), 'p14 = %g warped', p14);
end
assert (isequal (tembrisk (target, source, [rigid, warp, 2.7]), tembrisk (target, source, [rigid, warp, 2])));
assert (! isequal (tembrisk (target, source, [rigid, warp, 1]), tembrisk (target, source, [rigid, warp, 2])));

% The stored copies: empty arguments reuse them, one at a time or both.
H = tembrisk (target, source, [rigid, warp, 2]);
assert (isequal (tembrisk ([], [], [rigid, warp, 2]), H));
other = uint8 (255 - double (target));
assert (isequal (tembrisk (other, [], [rigid, warp, 2]), tembrisk (other, source, [rigid, warp, 2])));
assert (isequal (tembrisk ([], uint8 ([]), [rigid, warp, 2]), tembrisk (other, source, [rigid, warp, 2])));
% A call refused after storing is not half done: the copies are unchanged.
assert_mex_error (@() tembrisk (target, [], rigid, [1 NaN 1]), 'tembrisk', 'Invalid sample density.');
assert (isequal (tembrisk ([], [], [rigid, warp, 2]), tembrisk (other, source, [rigid, warp, 2])));

% A target value of 255 sampled exactly puts its whole weight in column 256;
% a source value of 255.0 adds nothing beyond row 256.
full = uint8 (255 * ones (10, 11, 12));
H = tembrisk (full, full, zeros (1, 6));
n = rows (registration_grid ([10 11 12], [1 1 1], true));
assert (H(256, 256), n);
assert (sum (H(:)), n);
H = tembrisk (full, target(1:10, 1:11, 1:12), zeros (1, 6));
assert (all (all (H(:, 1:255) == 0)));
assert (abs (sum (H(:, 256)) - n) < 1e-6 * n);

% Spacing of at least X - 1 along x: no sample, an all-zero histogram.
assert (! any (any (tembrisk (target, source, rigid, [23 1 1]))));
assert (any (any (tembrisk (target, source, rigid, [22.5 1 1]))));

% Refusals, in the order the module checks.
v = target;
refusals = {
  @() tembrisk (v, v), 'tembrisk needs 3 or 4 arguments.'
  @() tembrisk (v, v, rigid, [1 1 1], 5), 'tembrisk needs 3 or 4 arguments.'
  @() tembrisk (double (v), v, rigid), 'Arg 1 must be a uint8 XxYxZ array or empty.'
  @() tembrisk (v(:, :, 1), v, rigid), 'Arg 1 must be a uint8 XxYxZ array or empty.'
  @() tembrisk (v, int8 (v), rigid), 'Arg 2 must be a uint8 XxYxZ array or empty.'
  @() tembrisk (v, v, zeros (1, 7)), 'Arg 3 must be a *real* *1x6* or *1x15*  *double* array of tranform params (6 for ridid-body or 14 for Rohde).'
  @() tembrisk (v, v, single (rigid)), 'Arg 3 must be a *real* *1x6* or *1x15*  *double* array of tranform params (6 for ridid-body or 14 for Rohde).'
  @() tembrisk (v, v, rigid + 1i), 'Arg 3 must be a *real* *1x6* or *1x15*  *double* array of tranform params (6 for ridid-body or 14 for Rohde).'
  @() tembrisk (v, v, sparse (rigid)), 'Arg 3 must be a *real* *1x6* or *1x15*  *double* array of tranform params (6 for ridid-body or 14 for Rohde).'
  @() tembrisk (v, v, rigid, [1 1]), 'Invalid sample density.'
  @() tembrisk (v, v, rigid, single ([1 1 1])), 'Invalid sample density.'
  @() tembrisk (v, v, rigid, [1 0 1]), 'Invalid sample density.'
  @() tembrisk (v, v, rigid, [1 1 -2]), 'Invalid sample density.'
  @() tembrisk (v, v, rigid, [NaN 1 1]), 'Invalid sample density.'
  @() tembrisk (v, v, rigid, [1 Inf 1]), 'Invalid sample density.'
  @() tembrisk (v, v, rigid, [1 1 1e300]), 'Invalid sample density.'
  @() tembrisk (v, v, rigid, [1 1e-7 1]), 'Invalid sample density.'  % lost to rounding: the walk would never end
};
for k = 1:rows (refusals)
  assert_mex_error (refusals{k, 1}, 'tembrisk', refusals{k, 2});
end
try
  [a, b] = tembrisk (v, v, rigid);
  error ('two outputs accepted');
catch err
  assert (err.message, 'tembrisk: tembrisk needs 3 or 4 arguments.');
end
% The smallest step that still moves every coordinate is accepted.
step = double (eps (single (24)));
assert (size (tembrisk (v, v, rigid, [step 23 19])), [256 256]);

% After clear the copies are gone (freed by the unload hook).
clear tembrisk
assert_mex_error (@() tembrisk ([], v, rigid), 'tembrisk', 'Arg 1 is empty, but I have no stored data- please reinitialize.');
assert_mex_error (@() tembrisk (v, [], rigid), 'tembrisk', 'Arg 2 is empty, but I have no stored data- please reinitialize.');
assert_mex_error (@() tembrisk ([], [], rigid, [1 1 1]), 'tembrisk', 'Arg 1 is empty, but I have no stored data- please reinitialize.');

% Without arguments: the help text.
help = capture_output ('tembrisk');
assert (help, ["tembrisk(trgVol, srcVol, xformParams, sampDensity)\n", ...
               "\n  trgVol, srcVol: uint8 image volumes\n", ...
               "  xformParams: 1x15 parameter Rohde coordiante tranformation params.\n", ...
               "     0-2 translations, 3-5 Euler angle rotations, 6-14 warp params, 15 phase-encode direction (1, 2 or 3).\n", ...
               "     This transforms trgVol coords into srcVol coords.\n", ...
               "  sampDensity:  vol sample density for each dim (1x3)\n"]);
disp PASS
