% Morquelin: the points of a sagittal slice rotated about its centre.
1;

function out = with_output (varargin)
  % The module prints its help when no output is asked for.
  out = Morquelin (varargin{:});
end

function out = reference (sagSize, aT, cT, curSag)
  A = fix (sagSize(2)); B = fix (sagSize(1));
  a2 = fix (A / 2); b2 = fix (B / 2); c = fix (curSag);
  [j, i] = ndgrid (0:B - 1, 0:A - 1);  % element B * i + j
  ca = cos (aT); sa = sin (aT); cc = cos (cT); sc = sin (cT);
  x = a2 + ca * (i(:) - a2) + sa * sc * (b2 - j(:));
  y = b2 + cc * (j(:) - b2);
  z = c + sa * (a2 - i(:)) - ca * sc * (j(:) - b2);
  out = [x; y; z];
end

% Zero angles: x = i, y = j, z = the integer part of curSag.
pts = Morquelin ([4 5], 0, 0, 2.7);
assert (size (pts), [3 * 20, 1]);
[j, i] = ndgrid (0:3, 0:4);
assert (reshape (pts, [], 3), [i(:), j(:), 2 * ones(20, 1)]);
assert (Morquelin ([4 5], 0, 0, -2.7)(end), -2);
% Any angles (odd sides: integer halves), against the formulas.
assert (Morquelin ([7 9], 0.3, -0.6, 4), reference ([7 9], 0.3, -0.6, 4), 1e-12);
% Sides not whole numbers: 3 * A * B values, no gap and no overrun.
got = Morquelin ([6.8 5.3], 0.2, 0.1, 1);
assert (numel (got), 3 * 5 * 6);
assert (got, reference ([6.8 5.3], 0.2, 0.1, 1), 1e-12);
% A negative or zero side: an empty column.
assert (size (Morquelin ([-3 5], 0, 0, 1)), [0 1]);
assert (size (Morquelin ([3 0.5], 0, 0, 1)), [0 1]);

help = ["rotPts = Morquelin(sagSize,aTheta,cTheta,curSag)\n", ...
        "rotates sagittal slice by aTheta in the axial\n", ...
        "axis and by cTheta in the coronal axis\n"];
assert (capture_output ('Morquelin ([4 5], 0, 0)'), help);
assert (capture_output ('Morquelin ([4 5], 0, 0, 1);'), help);

refusals = {
  @() with_output (4, 0, 0, 1), 'sagSize must be a real double array of two elements.'
  @() with_output (uint8 ([4 5]), 0, 0, 1), 'sagSize must be a real double array of two elements.'
  @() with_output ([4 5], single (0), 0, 1), 'aTheta must be a real double scalar.'
  @() with_output ([4 5], 0, [], 1), 'cTheta must be a real double scalar.'
  @() with_output ([4 5], 0, 0, true), 'curSag must be a real double scalar.'
  @() with_output ([NaN 5], 0, 0, 1), 'sagSize must hold finite sizes.'
  @() with_output ([4 Inf], 0, 0, 1), 'sagSize must hold finite sizes.'
  @() with_output ([1e300 1e300], 0, 0, 1), 'sagSize is too large.'
};
for k = 1:rows (refusals)
  assert_mex_error (refusals{k, 1}, 'Morquelin', refusals{k, 2});
end
disp PASS
