% fendrovul (jittered grid) and garmuzet (exact grid): weighted joint
% histograms under a 4 x 4 affine matrix, against an Octave reference of the
% same steps; the checks both modules share.
1;

function R = reference (VG, VF, M, skips, W, jitter)
  pts = registration_grid (size (VG), skips, jitter);
  img = double (pts) * M(1:3, 1:3)' + M(1:3, 4)';
  w = interpn (double (W), double (pts(:, 1)), double (pts(:, 2)), double (pts(:, 3)), 'linear') / 255;
  R = joint_histogram_ref (VG, VF, pts, img, w);
end

[x, y, z] = ndgrid (1:26, 1:24, 1:18);
VG = uint8 (127.5 + 120 * sin (x / 4) .* cos (y / 5) .* cos (z / 6));
VF = uint8 (127.5 + 120 * cos (x / 5) .* sin ((y + 2) / 4) .* cos (z / 7));
W = uint8 (mod (x + 2 * y + 3 * z, 256));
a = 0.06;
M = [cos(a), -sin(a), 0, 1.3; sin(a), cos(a), 0, -0.6; 0, 0, 1, 0.4; 0, 0, 0, 1];

for module = {'fendrovul', 'garmuzet'}
  f = str2func (module{1});
  jitter = strcmp (module{1}, 'fendrovul');
  for skips = {[1 1 1], [1.5 2 1.25]}
    H = f (VG, VF, M, skips{1}, W);
    R = reference (VG, VF, M, skips{1}, W, jitter);
    assert (size (H), [256 256]);
    assert (sum (R(:)) > 100);
    assert (sum (abs (H(:) - R(:))) <= 1e-3 * sum (R(:)), '%s: L1 %g of %g', module{1}, ...
            sum (abs (H(:) - R(:))), sum (R(:)));
  end

  % Refusals, in the order the modules check (W before skips).
  refusals = {
    @() f (VG, VF, M, [1 1 1]), 'Incorrect usage.'
    @() f (VG, VF, M, [1 1 1], W, W), 'Incorrect usage.'
    @() f (double (VG), VF, M, [1 1 1], W), 'Wrong sort of data (1).'
    @() f (VG(:, :, 1), VF, M, [1 1 1], W), 'Wrong number of dims (1).'
    @() f (VG, single (VF), M, [1 1 1], W), 'Wrong sort of data (2).'
    @() f (VG, VF(:, :, 1), M, [1 1 1], W), 'Wrong number of dims (2).'
    @() f (VG, VF, single (M), [1 1 1], W), 'Wrong sort of matrix.'
    @() f (VG, VF, M + 1i, [1 1 1], W), 'Wrong sort of matrix.'
    @() f (VG, VF, M(1:3, :), [1 1 1], W), 'Matrix must be 4x4.'
    @() f (VG, VF, M, [1 1 1], double (W)), 'Wrong sort of data (4).'
    @() f (VG, VF, M, [1 1 1], W(:, :, 1)), 'Wrong number of dims (4).'
    @() f (VG, VF, M, [1 1 1], cat (4, W, W)), 'Wrong number of dims (4).'
    @() f (VG, VF, M, [1 1 1], W(1:end-1, :, :)), 'Weight volume must match the first volume''s size.'
    @() f (VG, VF, M, [1 1], W), 'Invalid skips.'
    @() f (VG, VF, M, int32 ([1 1 1]), W), 'Invalid skips.'
    @() f (VG, VF, M, [1 0 1], W), 'Invalid skips.'
    @() f (VG, VF, M, [NaN 1 1], W), 'Invalid skips.'
    @() f (VG, VF, M, [1 1 -Inf], W), 'Invalid skips.'
    @() f (VG, VF, M, [1 1e-6 1], W), 'Invalid skips.'
  };
  for k = 1:rows (refusals)
    assert_mex_error (refusals{k, 1}, module{1}, refusals{k, 2});
  end
  try
    [h1, h2] = f (VG, VF, M, [1 1 1], W);
    error ('two outputs accepted');
  catch err
    assert (err.message, [module{1} ': Incorrect usage.']);
  end

  % Spacing of at least X - 1 along x: no sample.
  assert (! any (any (f (VG, VF, M, [25 1 1], W))));
  % Images outside the source: nothing counted (NaN in the matrix too).
  assert (! any (any (f (VG, VF, [eye(3), [100; 0; 0]; 0 0 0 1], [1 1 1], W))));
  assert (! any (any (f (VG, VF, [eye(3) * NaN, [0; 0; 0]; 0 0 0 1], [1 1 1], W))));
end

% The two differ only in the jitter.
assert (! isequal (fendrovul (VG, VF, M, [1 1 1], W), garmuzet (VG, VF, M, [1 1 1], W)));
disp PASS
