% Drevanok: rotated sample points of an oblique slice, as one column holding
% all x, then all y, then all z.
1;

function out = with_output (varargin)
  % The module prints its help when no output is asked for.
  out = Drevanok (varargin{:});
end

function out = reference (obA, obB, aT, cT, numSlices, sagSize, curSag)
  len = hypot (obB(1) - obA(1), obB(2) - obA(2));
  u = (obB(1:2) - obA(1:2)) / len;
  n = fix (len) + 1;
  [k, i] = ndgrid (1:n, -5:fix (numSlices) + 4);  % points of a row consecutive
  P = obA(1) + k(:) * u(1); Q = obA(2) + k(:) * u(2);
  p = P - sagSize(1) / 2; q = Q - sagSize(2) / 2; d = i(:) - curSag;
  ca = cos (aT); sa = sin (aT); cc = cos (cT); sc = sin (cT);
  x = sagSize(1) / 2 + ca * p - sa * sc * q + sa * cc * d;
  y = sagSize(2) / 2 + cc * q + sc * d;
  z = curSag - sa * p - ca * sc * q + ca * cc * d;
  out = [x; y; z];
end

% (0, 0)-(3, 4): length 5 exactly, 6 points a row, 3 * 6 * (numSlices + 10) values.
pts = Drevanok ([0 0], [3 4], 0, 0, 2, [10 12], 1);
assert (size (pts), [3 * 6 * 12, 1]);
% Zero angles: x = P, y = Q, z = the row's slice i.
xyz = reshape (pts, [], 3);
[k, i] = ndgrid (1:6, -5:6);
assert (xyz, [0.6 * k(:), 0.8 * k(:), i(:)], 1e-12);
% Length 4.5: 5 points a row.
assert (numel (Drevanok ([1 1], [5.5 1], 0, 0, 3, [10 12], 1)), 3 * 5 * 13);

% Any angles, against the formulas; obA and obB may carry more elements.
args = {[2 3 9], [17 11 9], 0.4, -0.25, 7, [30 26], 3.5};
assert (Drevanok (args{:}), reference (args{:}), 1e-12);
% numSlices not a whole number: the blocks hold n * (trunc(numSlices) + 10)
% points each and nothing is left over or overrun.
args{5} = 7.6;
got = Drevanok (args{:});
assert (numel (got), 3 * 18 * 17);
assert (got, reference (args{:}), 1e-12);
% A negative count gives an empty column.
assert (size (Drevanok ([0 0], [3 4], 0, 0, -10, [10 12], 1)), [0 1]);
assert (size (Drevanok ([0 0], [3 4], 0, 0, -30, [10 12], 1)), [0 1]);

% Fewer than four arguments or no output: the help text.
help = ["rotPts = Drevanok(obA,obB,aTheta,cTheta,numSlices,sagSize,curSag)\n", ...
        "rotates Oblique slice by aTheta in the axial\n", ...
        "axis and by cTheta in the coronal axis about [sagX/2,sagY/2,curSag]\n"];
assert (capture_output ('Drevanok ([0 0], [3 4], 0)'), help);
assert (capture_output ('Drevanok ([0 0], [3 4], 0, 0, 2, [10 12], 1);'), help);

a = {[0 0], [3 4], 0, 0, 2, [10 12], 1};
bad = @(k, v) [a(1:k - 1), {v}, a(k + 1:end)];
refusals = {
  a(1:4), 'Drevanok needs seven arguments.'
  a(1:6), 'Drevanok needs seven arguments.'
  bad(1, 0), 'obA must be a real double array of two elements.'
  bad(2, single ([3 4])), 'obB must be a real double array of two elements.'
  bad(3, []), 'aTheta must be a real double scalar.'
  bad(4, int16 (1)), 'cTheta must be a real double scalar.'
  bad(5, {2}), 'numSlices must be a real double scalar.'
  bad(6, 10), 'sagSize must be a real double array of two elements.'
  bad(7, zeros (1, 0)), 'curSag must be a real double scalar.'
  bad(2, [Inf 4]), 'obA and obB must be finite.'
  bad(1, [NaN 0]), 'obA and obB must be finite.'
  bad(5, NaN), 'numSlices must be finite.'
  bad(5, Inf), 'numSlices must be finite.'
  bad(2, [1e300 0]), 'Too many points for obA, obB and numSlices.'
};
for k = 1:rows (refusals)
  args = refusals{k, 1};
  assert_mex_error (@() with_output (args{:}), 'Drevanok', refusals{k, 2});
end
disp PASS
