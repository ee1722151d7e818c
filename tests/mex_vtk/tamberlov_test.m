% tamberlov without a window: isosurface, decimation, smoothing, largest region.
1;
function check_surface (s)
  assert (fieldnames (s)', {'vertices', 'faces'});
  assert (columns (s.vertices), 3);
  assert (columns (s.faces), 3);
  n = rows (s.vertices);
  assert (all (s.faces(:) >= 1 & s.faces(:) <= n));                  % 1-based
  assert (numel (unique (s.faces(:))), n, 'a vertex that no face uses');
  assert_closed_mesh (s.faces' - 1, n);
end

vol = zeros (10, 10, 10);
vol(4:7, 4:7, 4:7) = 1;
s = tamberlov (vol, int32 ([10 10 10]), 0.5);
check_surface (s);
assert (all (s.vertices(:) >= 0 & s.vertices(:) <= 9));
assert (all (s.vertices(:) > 2 & s.vertices(:) < 7));               % around the block
% Decimation keeps to its error bound: the block stays symmetric, and every
% voxel centre of it well inside the surface (unbounded, the faces came in to
% [6.15 5.62 6.02], leaving a layer of voxel centres outside).
lo = min (s.vertices);
hi = max (s.vertices);
assert (all (hi > 6.25) && all (lo < 2.75));
assert (abs (lo + hi - 9) < 0.05);
assert (max (hi - lo) - min (hi - lo) < 0.1);
block = zeros (10, 10, 10);
block(2:8, 4:6, 3:5) = 1;                                          % an asymmetric block
sb = tamberlov (block, int32 ([10 10 10]), 0.5);
check_surface (sb);
assert (all (min (sb.vertices) < [1 3 2] - 0.25) && all (max (sb.vertices) > [7 5 4] + 0.25));
assert (abs (min (sb.vertices) + max (sb.vertices) - [8 8 6]) < 0.05);
assert (tamberlov (vol, int32 ([10 10 10]), 0.5, 0), s);           % showWindow 0: no window, same surface
assert (tamberlov (vol, int32 ([10 10 10]), 0.5, false), s);
assert (tamberlov (vol, int32 ([10 10 10]), 0.5, 0.9), s);         % truncated to 0
assert (tamberlov (vol(:), int32 ([10 10 10]), single (0.5)), s);  % any shape of X*Y*Z values

% Two blocks: only the larger one's surface, every vertex used by a face.
two = zeros (10, 10, 10);
two(2:5, 2:5, 2:5) = 1;
two(8:9, 8:9, 8:9) = 1;
s2 = tamberlov (two, int32 ([10 10 10]), 0.5);
check_surface (s2);
assert (all (s2.vertices(:) < 6));

% A smooth surface is decimated vertex by vertex: a sphere of radius 7 keeps
% at most 60% of marching cubes' faces (Octave's isosurface makes the same
% ones), closed, every vertex near the sphere (smoothing takes it in by a
% little).
[x, y, z] = ndgrid (0:23);
radius = sqrt ((x - 11.5) .^ 2 + (y - 11.5) .^ 2 + (z - 11.5) .^ 2);
ss = tamberlov (radius, int32 ([24 24 24]), 7);
check_surface (ss);
cubes = isosurface (radius, 7);
assert (rows (ss.faces) <= 0.6 * rows (cubes.faces));
r = sqrt (sum ((ss.vertices - 11.5) .^ 2, 2));
assert (all (r > 7 - 0.25 & r < 7 + 0.05));

% Values single precision cannot hold are refused, never NaN coordinates;
% its largest value is taken.
big = double (realmax ('single'));
sr = tamberlov (vol * big, int32 ([10 10 10]), big / 2);
check_surface (sr);
assert (all (isfinite (sr.vertices(:))));
assert (rows (sr.faces), rows (s.faces));

% No crossing: an empty surface.
e = tamberlov (zeros (10, 10, 10), int32 ([10 10 10]), 0.5);
assert (size (e.vertices), [0 3]);
assert (size (e.faces), [0 3]);

% Checks; the host goes on after each.
dims_text = 'dims must be an int32 array of three positive values';
volume_text = 'volume must be a real double array of at least X*Y*Z values';
range_text = 'volume must hold finite values within single precision''s range';
iso_text = 'isoValue must be finite and within single precision''s range';
d = int32 ([10 10 10]);
cases = {
  'Three or four inputs required: surf = tamberlov(volume, dims, isoValue [, showWindow])', {vol, d}
  'Three or four inputs required: surf = tamberlov(volume, dims, isoValue [, showWindow])', {vol, d, 0.5, 0, 1}
  dims_text,   {vol, [10 10 10], 0.5}
  dims_text,   {vol, int32([10 10]), 0.5}
  dims_text,   {vol, int32([10 0 10]), 0.5}
  dims_text,   {vol, int32([10 -1 10]), 0.5}
  dims_text,   {vol, complex(int32([10 10 10]), int32([0 0 0])), 0.5}
  'dims describe more voxels than can be addressed', {vol, intmax('int32') * int32([1 1 1]), 0.5}
  volume_text, {vol(1:999), d, 0.5}
  volume_text, {single(vol), d, 0.5}
  volume_text, {vol + 1i, d, 0.5}
  volume_text, {sparse(vol(:)), d, 0.5}
  'isoValue must be a real numeric scalar', {vol, d, [0.5 0.6]}
  'isoValue must be a real numeric scalar', {vol, d, 'a'}
  'isoValue must be a real numeric scalar', {vol, d, []}
  range_text, {vol * 1e39, d, 0.5}
  range_text, {-vol * 1e39, d, 0.5}
  range_text, {vol * big * 1.0001, d, 0.5}
  range_text, {setfield(vol, {1000}, NaN), d, 0.5}
  range_text, {setfield(vol, {1}, Inf), d, 0.5}
  range_text, {setfield(vol, {500}, -Inf), d, 0.5}
  iso_text,   {vol, d, 1e39}
  iso_text,   {vol, d, -1e39}
  iso_text,   {vol, d, NaN}
  iso_text,   {vol, d, Inf}
  'showWindow must be a finite real numeric scalar', {vol, d, 0.5, [0 0]}
  'showWindow must be a finite real numeric scalar', {vol, d, 0.5, NaN}
  'showWindow must be a finite real numeric scalar', {vol, d, 0.5, 'y'}
};
assert_mex_error (@() tamberlov (), 'tamberlov', cases{1, 1});
for k = 1:rows (cases)
  args = cases{k, 2};
  assert_mex_error (@() tamberlov (args{:}), 'tamberlov', cases{k, 1});
  assert (rows (tamberlov (vol, d, 0.5).vertices), rows (s.vertices));
end
disp PASS
