% pelvimorn: trilinear samples of a stored uint8 or single volume at stored
% points under the Rohde transform, its face rule and its per-kind state.
1;

[x, y, z] = ndgrid (1:9, 1:8, 1:7);
V = single (50 + 40 * sin (x / 2) .* cos (y / 3) + 3 * z);
pts = [1.5 + 6.5 * rand(1, 200); 1.5 + 5.5 * rand(1, 200); 1.5 + 4.5 * rand(1, 200)];

% Interior against interpn, without and with the transform (computed in double).
s = pelvimorn (V, pts);
assert (class (s), 'single');
assert (size (s), [1 200]);
ref = interpn (double (V), pts(1, :), pts(2, :), pts(3, :), 'linear');
assert (max (abs (double (s) - ref)) < 1e-4);
p = [0.2, -0.1, 0.15, 0.02, -0.01, 0.015, 1e-3, -1e-3, 2e-3, 1e-5, 2e-5, -1e-5, 1e-5, 2e-5, 2];
moved = rohde_points (p, pts', 'y_default');
s = pelvimorn ([], [], p);  % stored volume and points
inside = all (moved > 1 & moved < size (V), 2)';
assert (nnz (inside) > 150);
ref = interpn (double (V), moved(:, 1), moved(:, 2), moved(:, 3), 'linear')';
assert (max (abs (double (s(inside)) - ref(inside))) < 1e-4);

% p14, truncated: x for 1, z for 3, y for any other value (NaN too).
by = @(p14) pelvimorn ([], [], [p(1:14), p14]);
for p14 = [0, 2, 4, -3, 2.9, NaN]
  assert (isequal (by (p14), by (2)), 'p14 = %g', p14);
end
assert (! isequal (by (1), by (2)));
assert (! isequal (by (3), by (2)));
assert (isequal (by (1.5), by (1)));
% An empty third argument means no transform.
assert (isequal (pelvimorn ([], [], []), pelvimorn (V, pts)));

% The face rule along x (n = 9), y and z inside on voxels: 1-based (0, 1)
% extrapolates from planes 1 and 2, (-1, 0] and [n, n + 1) read the face
% plane, beyond that (and NaN, Inf) the bad value.
v1 = double (V(1, 3, 4)); v2 = double (V(2, 3, 4)); v9 = double (V(9, 3, 4));
table = [0.5, v1 + (-0.5) * (v2 - v1);
         0.0, v1;
         -0.5, v1;
         -0.999, v1;
         -1.0, -7;
         1.0, v1;
         9.0, v9;
         9.5, v9;
         9.999, v9;
         10.0, -7;
         -Inf, -7;
         Inf, -7;
         NaN, -7];
s = pelvimorn (V, [table(:, 1)'; 3 * ones(1, rows (table)); 4 * ones(1, rows (table))], [], -7);
assert (max (abs (double (s) - table(:, 2)')) < 1e-4);
% The same along y and z.
s = pelvimorn (V, [3 3 3 3 3; -0.5 8.5 9 3 3; 4 4 4 -0.5 -1.5], [], -7);
assert (double (s), [double(V(3, 1, 4)), double(V(3, 8, 4)), -7, double(V(3, 3, 1)), -7], 1e-4);

% uint8: clamped to [0, 255] and truncated.
U = zeros (4, 4, 4, 'uint8');
U(1, :, :) = 255;   % extrapolating to x = 0.5: 255 + 0.5 * 255 -> 255
U(2, :, :) = 0;
U(3, :, :) = 100;
U(4, :, :) = 101;
s = pelvimorn (U, [0.5, 1.5, 3.7, 1.5; 2 2 2 2; 2 2 2 2]);
assert (class (s), 'uint8');
assert (s, uint8 ([255, 127, 100, 127]));
U(1, :, :) = 0;
U(2, :, :) = 255;   % to x = 0.5: 0 - 0.5 * 255 -> 0
assert (pelvimorn (U, [0.5; 2; 2]), uint8 (0));

% Bad values: uint8 keeps the low eight bits of the integer part; NaN and
% infinities give 0; single results round, beyond single range infinite.
far = [20; 2; 2];
cases = {300, 44; -1, 255; 255.9, 255; 2^40 + 7, 7; -2^40 - 1, 255; NaN, 0; Inf, 0; -Inf, 0};
for k = 1:rows (cases)
  assert (isequal (pelvimorn (U, far, [], cases{k, 1}), uint8 (cases{k, 2})), 'bad value %g', cases{k, 1});
end
assert (pelvimorn (V, far, [], 2.5), single (2.5));
assert (pelvimorn (V, far, [], 1e39), single (Inf));
assert (pelvimorn (V, far, [], -1e39), single (-Inf));
assert (isnan (pelvimorn (V, far, [], NaN)));
% The fourth argument only when there are exactly four.
assert (pelvimorn (U, far, [], 9, 10), uint8 (0));

% Each kind of volume keeps its own copy and dimensions; the class of the
% first argument (also empty) picks the kernel.
clear pelvimorn
big = single (rand (12, 11, 10) * 200);
small = uint8 (rand (5, 4, 3) * 255);
q = [2 3 4; 2 2 2; 1 1 2]';
assert_mex_error (@() pelvimorn (uint8 ([]), q), 'pelvimorn', 'Arg 1 is empty, but I have no stored data- please reinitialize.');
assert_mex_error (@() pelvimorn (single ([]), q), 'pelvimorn', 'Arg 1 is empty, but I have no stored data- please reinitialize.');
assert_mex_error (@() pelvimorn ([], q), 'pelvimorn', 'Arg 1 is empty, but I have no stored data- please reinitialize.');
fresh_big = pelvimorn (big, q);
fresh_small = pelvimorn (small, q);
pelvimorn (big, q);  % the single copy last
assert (isequal (pelvimorn (uint8 ([]), q), fresh_small));
assert (isequal (pelvimorn (single ([]), q), fresh_big));
assert (isequal (pelvimorn ([], q), fresh_big));
% Points: an empty second argument reuses them; none stored after clear.
assert (isequal (pelvimorn (small, []), fresh_small));
% Points far inside the single volume lie outside the uint8 one.
assert (pelvimorn (uint8 ([]), [11; 10; 9], [], 3), uint8 (3));
clear pelvimorn
assert_mex_error (@() pelvimorn (small, []), 'pelvimorn', 'Arg 2  is empty, but I have no stored coordinates- please reinitialize.');
assert_mex_error (@() pelvimorn (small, zeros (3, 0)), 'pelvimorn', 'Arg 2  is empty, but I have no stored coordinates- please reinitialize.');

% Refusals.
refusals = {
  @() pelvimorn (V), 'pelvimorn needs at least two arguments.'
  @() pelvimorn (double (V), pts), 'Arg 1 must be a uint8 or single XxYxZ array or empty.'
  @() pelvimorn (int16 (V), pts), 'Arg 1 must be a uint8 or single XxYxZ array or empty.'
  @() pelvimorn (V(:, :, 1), pts), 'Arg 1 must be a uint8 or single XxYxZ array or empty.'
  @() pelvimorn (V, pts'), 'Arg 2 must be a *real* *3xN*  *double* array of sample points or empty.'
  @() pelvimorn (V, single (pts)), 'Arg 2 must be a *real* *3xN*  *double* array of sample points or empty.'
  @() pelvimorn (V, pts + 1i), 'Arg 2 must be a *real* *3xN*  *double* array of sample points or empty.'
  @() pelvimorn (V, sparse (pts)), 'Arg 2 must be a *real* *3xN*  *double* array of sample points or empty.'
  @() pelvimorn (V, pts, p(1:14)), 'Arg 3 must be a *real* *1x15*  *double* array of Rohde tranform params.'
  @() pelvimorn (V, pts, single (p)), 'Arg 3 must be a *real* *1x15*  *double* array of Rohde tranform params.'
  @() pelvimorn (V, pts, p, []), 'Arg 4 must be a real scalar.'
};
for k = 1:rows (refusals)
  assert_mex_error (refusals{k, 1}, 'pelvimorn', refusals{k, 2});
end

help = capture_output ('pelvimorn');
assert (help, ["pelvimorn(volume,samp,xformParams)\n", ...
               "\n  volume: uint8 or single-precision image volume\n", ...
               "  samp:  data points to interpolate (Nx3)\n", ...
               "  xformParams (optional): 1x15 parameter Rohde coordiante tranformation params.\n", ...
               "     0-2 translations, 3-5 Euler angle rotations, 6-14 warp params, 15 phase-encode direction (1, 2 or 3).\n"]);
disp PASS
