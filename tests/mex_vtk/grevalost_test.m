% grevalost: the mesh around a label volume's inside voxels.
1;
lab = zeros (3, 3, 3);
lab(2, 2, 2) = 1;

% The centre voxel: a small closed surface around (1, 1, 1), facing out.
m = grevalost (lab);
assert (fieldnames (m)', {'triangles', 'normals', 'vertices', 'colors'});
n = columns (m.vertices);
assert_closed_mesh (m.triangles, n);
assert (signed_volume (m.vertices, m.triangles) > 0);
assert (mean (m.vertices, 2), [1; 1; 1], 1e-12);
assert (max (abs (m.vertices(:) - 1)) <= 0.5 + 1e-12);
assert (m.colors, repmat ([192; 192; 192; 255], 1, n));
assert (sqrt (sum (m.normals .^ 2, 1)), ones (1, n), 1e-6);
assert (all (dot (m.normals, m.vertices - 1) > 0));
% Voxel size 2: around (2, 2, 2), twice the size.
m2 = grevalost (lab, [2 2 2]);
assert (mean (m2.vertices, 2), [2; 2; 2], 1e-12);
assert (m2.vertices, 2 * m.vertices, 1e-12);
m3 = grevalost (lab, [1 2 3 99]);  % the first three values
assert (mean (m3.vertices, 2), [1; 2; 3], 1e-12);

% Any real numeric class, read by value: > 0 is inside.
for cls = {'uint8', 'int8', 'int16', 'uint16', 'int32', 'uint32', 'int64', 'uint64', 'single'}
  assert (grevalost (cast (lab, cls{1})).vertices, m.vertices);
end
assert (grevalost (uint16 (256 * lab)).vertices, m.vertices);  % no byte of it is 1..255 but the value is > 0
assert_mex_error (@() grevalost (int8 (-lab)), 'grevalost', 'No triangle');  % -1, byte 255, is outside
assert (grevalost (0.25 * lab).vertices, m.vertices);

% Nothing inside, and no voxels at all.
assert_mex_error (@() grevalost (zeros (4, 4, 4)), 'grevalost', 'No triangle');
assert_mex_error (@() grevalost (zeros (0, 3, 3)), 'grevalost', 'No triangle');

% Checks, in order; the host goes on after each.
voxel_text = 'voxelSize must hold three finite, non-zero values';
cases = {
  'Wrong sort of data (1).',  {true(3, 3, 3)}
  'Wrong sort of data (1).',  {lab + 1i}
  'Wrong sort of data (1).',  {'abc'}
  'Wrong sort of data (1).',  {{lab}}
  'Wrong number of dims (1).', {ones(3, 3)}
  'Wrong number of dims (1).', {ones(2, 2, 2, 2)}
  voxel_text,                 {lab, [1 1]}
  voxel_text,                 {lab, single([1 1 1])}
  voxel_text,                 {lab, [1 0 1]}
  voxel_text,                 {lab, [1 NaN 1]}
  voxel_text,                 {lab, [Inf 1 1]}
};
assert_mex_error (@() grevalost (), 'grevalost', 'This function should take at least one argument');
for k = 1:rows (cases)
  args = cases{k, 2};
  assert_mex_error (@() grevalost (args{:}), 'grevalost', cases{k, 1});
  assert (columns (grevalost (lab).vertices), n);
end
disp PASS
