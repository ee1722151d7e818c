% lumtravic: vertex normals, curvature, and colours shaded by it.
1;
function s = square_mesh (varargin)
  % The unit square in z = 0 as two triangles, facing +z; extra fields as name, value.
  s = struct ('vertices', [0 1 1 0; 0 0 1 1; 0 0 0 0], 'triangles', [0 1 2; 0 2 3]');
  for k = 1:2:numel (varargin)
    s.(varargin{k}) = varargin{k + 1};
  end
end
function s = bump_mesh (h)
  % A 5 x 5 grid with its middle vertex at height h.
  [x, y] = ndgrid (0:4, 0:4);
  v = [x(:)'; y(:)'; zeros(1, 25)];
  v(3, 13) = h;
  id = @(i, j) i + 5 * j;
  t = [];
  for j = 0:3
    for i = 0:3
      t = [t, [id(i, j); id(i + 1, j); id(i + 1, j + 1)], [id(i, j); id(i + 1, j + 1); id(i, j + 1)]];
    end
  end
  s = struct ('vertices', v, 'triangles', t);
end

% The flat square: curvature 0, colours at 87.5 %, alpha kept.
out = lumtravic (square_mesh ());
assert (fieldnames (out)', {'triangles', 'normals', 'vertices', 'colors', 'curvature'});
assert (out.curvature, zeros (1, 4));
assert (out.colors, repmat ([168; 168; 168; 255], 1, 4));  % from the default 192
assert (out.vertices, square_mesh ().vertices);
assert (out.triangles, square_mesh ().triangles);
assert (out.normals, repmat ([0; 0; 1], 1, 4), 1e-12);
out = lumtravic (square_mesh ('colors', repmat ([200; 100; 40; 77], 1, 4)));
assert (out.colors, repmat ([175; 87; 35; 77], 1, 4));

% Colour bytes: truncated, low 8 bits (300 -> 44); shading off, the colours come back as given.
out = lumtravic (square_mesh ('colors', repmat ([300; 255.9; -1; 10], 1, 4), 'modulate_color', 0));
assert (out.colors, repmat ([44; 255; 255; 10], 1, 4));
out = lumtravic (square_mesh ('modulate_color', 0.5));  % truncated to 0: off
assert (out.colors, repmat ([192; 192; 192; 255], 1, 4));
out = lumtravic (square_mesh ('modulate_color', 2));
assert (out.colors(1, :), repmat (168, 1, 4));

% Raised, lowered; the depth.
up = lumtravic (bump_mesh (0.7));
down = lumtravic (bump_mesh (-0.7));
assert (up.curvature(13) > 0.1 && down.curvature(13) < -0.1);
assert (all (abs ([up.curvature, down.curvature]) <= 1));
none = lumtravic (setfield (bump_mesh (0.7), 'mod_depth', 0));
assert (none.colors(1:3, :), repmat (192, 3, 25));
assert (none.curvature, up.curvature);  % computed either way
full = lumtravic (setfield (bump_mesh (0.7), 'mod_depth', 1));
assert (full.colors(1:3, :), repmat (fix (192 * (up.curvature + 1) / 2), 3, 1));

% A vertex that no triangle uses: curvature 0; every vertex still returned.
s = square_mesh ();
s.vertices(:, 5) = [7; 7; 7];
out = lumtravic (s);
assert (columns (out.vertices), 5);
assert (out.curvature(5), 0);
assert (columns (out.triangles), 2);

% Settings fields by exact name: a variant in letter case is no setting, so its value is never read.
out = lumtravic (square_mesh ('Smooth_Iterations', 'not a number', 'smooth_iterations', 3));
assert (out.curvature, zeros (1, 4));

% Checks, in order, and the host goes on after each.
good = square_mesh ();
cases = {
  'The first argument should be a structure',                         {5}
  'The first argument should be a structure',                         {{good}}
  'The first argument should have a field named vertices',            {rmfield(good, 'vertices')}
  'The first argument should have a field named triangles',           {rmfield(good, 'triangles')}
  'The field vertices must be a real double array',                   {setfield(good, 'vertices', int32 (good.vertices))}
  'The field vertices must be a real double array',                   {setfield(good, 'vertices', good.vertices + 1i)}
  'The field vertices must be a real double array',                   {setfield(good, 'vertices', sparse (good.vertices))}
  'The field triangles must be a real double array',                  {setfield(good, 'triangles', single (good.triangles))}
  'The field vertices must have 3 rows',                              {setfield(good, 'vertices', good.vertices(1:2, :))}
  'The field vertices must have 3 rows',                              {setfield(good, 'vertices', [])}
  'The field triangles must have 3 rows',                             {setfield(good, 'triangles', good.triangles(1:2, :))}
  'The field vertices is empty but the field triangles is not',      {setfield(good, 'vertices', zeros (3, 0))}
  'The field vertices is empty but the field triangles is not',      {setfield(setfield(good, 'vertices', zeros (3, 0)), 'colors', ones (4, 4))}
  'The number of columns of the fields vertices and colors must be the same', {setfield(good, 'colors', ones (4, 3))}
  'The number of columns of the fields vertices and colors must be the same', {setfield(good, 'colors', ones (3, 4))}
  'The dimensions of the fields vertices and normals must be the same', {setfield(good, 'normals', ones (3, 5))}
  'The field colors must be a real double array',                     {setfield(good, 'colors', uint8 (ones (4, 4)))}
  'The field colors must hold finite values',                         {setfield(good, 'colors', [ones(4, 3), [1; NaN; 1; 1]])}
  'The field smooth_iterations must be a real double number',         {setfield(good, 'smooth_iterations', int32 (5))}
  'The field smooth_iterations must be a finite number',              {setfield(good, 'smooth_iterations', NaN)}
  'The field smooth_iterations is out of range',                      {setfield(good, 'smooth_iterations', 1e10)}
  'The field modulate_color must be a real double number',            {setfield(good, 'modulate_color', 'no')}
  'The field mod_depth must be a finite number',                      {setfield(good, 'mod_depth', Inf)}
  'No triangle',                                                      {struct('vertices', zeros (3, 0), 'triangles', zeros (3, 0))}
  'No triangle',                                                      {setfield(good, 'triangles', zeros (3, 0))}
};
index_text = 'The field triangles must hold 0-based vertex indices below the number of vertices';
for bad = [4, -1, NaN, Inf, 1e300]
  cases(end + 1, :) = {index_text, {setfield(good, 'triangles', [0; 1; bad])}};
end
assert_mex_error (@() lumtravic (), 'lumtravic', 'This function should take at least one argument');
for k = 1:rows (cases)
  args = cases{k, 2};
  assert_mex_error (@() lumtravic (args{:}), 'lumtravic', cases{k, 1});
  assert (lumtravic (good).curvature, zeros (1, 4));  % alive and right
end
% An empty optional field is no field.
out = lumtravic (square_mesh ('colors', [], 'normals', zeros (0, 4), 'mod_depth', []));
assert (out.colors(:, 1), [168; 168; 168; 255]);
disp PASS
