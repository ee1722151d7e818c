% lurmaspin: trilinear samples of a flat slice stack; samp's first column runs
% along the second dimension, its second along the first (strict rule).
1;

R = 7; C = 6; S = 5;
V = reshape (sin (1:R*C*S) * 10 + (1:R*C*S) / 20, R, C, S);
flat = V(:)';
sagSize = [R C];

% Inside: 1 <= u < n on every axis, against interpn with the columns swapped.
P = 300;
samp = [1 + (C - 1) * rand(P, 1) * 0.999, 1 + (R - 1) * rand(P, 1) * 0.999, 1 + (S - 1) * rand(P, 1) * 0.999];
samp(1:3, :) = [1 1 1; 2 3 4; C - 0.5, R - 0.25, S - 0.75];  % exactly 1 is inside
got = lurmaspin (flat, sagSize, S, samp);
assert (size (got), [1 P]);
assert (got, interpn (V, samp(:, 2), samp(:, 1), samp(:, 3), 'linear')', 1e-12);
% The volume may hold more values than the stack needs; badval is the fifth.
assert (lurmaspin ([flat, 1, 2, 3], sagSize, S, samp, -1), got);
% sagSize and numSlices are truncated.
assert (lurmaspin (flat, sagSize + 0.9, S + 0.5, samp), got);

% Outside: any coordinate below 1, at or above its size, NaN or infinite.
outside = [0.999 2 2; 2 0.5 2; 2 2 0; C 2 2; 2 R 2; 2 2 S; NaN 2 2; 2 Inf 2; 2 2 -Inf];
assert (lurmaspin (flat, sagSize, S, outside), zeros (1, rows (outside)));
assert (lurmaspin (flat, sagSize, S, outside, -7), -7 * ones (1, rows (outside)));
% badval only when there are exactly five arguments.
assert (lurmaspin (flat, sagSize, S, outside, -7, 3), zeros (1, rows (outside)));
% No points: an empty row.
assert (size (lurmaspin (flat, sagSize, S, zeros (0, 3))), [1 0]);

refusals = {
  @() lurmaspin (flat), 'lurmaspin needs at least four arguments.'
  @() lurmaspin (flat, sagSize, S), 'lurmaspin needs at least four arguments.'
  @() lurmaspin (single (flat), sagSize, S, samp), 'volume must be a real double array.'
  @() lurmaspin (flat + 1i, sagSize, S, samp), 'volume must be a real double array.'
  @() lurmaspin ([], sagSize, S, samp), 'lurmaspin: null ptr for input matrix.'
  @() lurmaspin (flat, R, S, samp), 'sagSize must be a real double array of two sizes.'
  @() lurmaspin (flat, int32 (sagSize), S, samp), 'sagSize must be a real double array of two sizes.'
  @() lurmaspin (flat, sagSize, [], samp), 'numSlices must be a real double scalar.'
  @() lurmaspin (flat, sagSize, uint8 (S), samp), 'numSlices must be a real double scalar.'
  @() lurmaspin (flat, [-7 C], S, samp), 'sagSize and numSlices must be sizes of at least 0.'
  @() lurmaspin (flat, sagSize, NaN, samp), 'sagSize and numSlices must be sizes of at least 0.'
  @() lurmaspin (flat, sagSize, Inf, samp), 'sagSize and numSlices must be sizes of at least 0.'
  @() lurmaspin (flat, sagSize, S, samp(:, 1:2)), 'samp must be a real double P x 3 array.'
  @() lurmaspin (flat, sagSize, S, single (samp)), 'samp must be a real double P x 3 array.'
  @() lurmaspin (flat, sagSize, S, samp, []), 'badval must be a real double scalar.'
  @() lurmaspin (flat(1:end-1), sagSize, S, samp), 'volume must hold sagSize(1)*sagSize(2)*numSlices values.'
  @() lurmaspin (flat, sagSize, S + 1, samp), 'volume must hold sagSize(1)*sagSize(2)*numSlices values.'
};
for k = 1:rows (refusals)
  assert_mex_error (refusals{k, 1}, 'lurmaspin', refusals{k, 2});
end

help = capture_output ('lurmaspin');
assert (help, ["lurmaspin(volume,sagSize,numSlices,samp,badval)\n", ...
               "\n  volume: volume anatomy data with size 1xprod(sagSize)*numSlices\n", ...
               "  sagSize: size of sagittal anatomy slices\n", ...
               "  numSlices: number of sagittal anatomy slices\n", ...
               "  samp:  data points to interpolate with size prod(sagSize)x3\n", ...
               "  badval (optional): returned for points outside anatomy cube.  0.0 is default\n"]);
disp PASS
