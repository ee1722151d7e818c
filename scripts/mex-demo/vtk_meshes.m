% The VTK mesh extensions on a label volume: a blob of two overlapping balls
% (32^3 voxels, 8 units a voxel) meshed by grevalost, smoothed by sendorval,
% shaded by curvature by lumtravic, its isosurface taken by tamberlov, and
% shown by orvistane in a window whose capture is saved as orvistane.bmp in
% $DEMO_MEX_OUT with the meshes in vtk_meshes.mat.
1;
out = getenv ('DEMO_MEX_OUT');
[i, j, k] = ndgrid (0:31);
labels = uint8 ((i - 13) .^ 2 + (j - 15) .^ 2 + (k - 16) .^ 2 <= 9.5 ^ 2 | ...
                (i - 21) .^ 2 + (j - 19) .^ 2 + (k - 15) .^ 2 <= 6.5 ^ 2);
printf ('  label volume: %d x %d x %d, %d voxels inside\n', size (labels), nnz (labels));

mesh = grevalost (labels, [8 8 8]);
printf ('  grevalost: %d vertices, %d triangles\n', columns (mesh.vertices), columns (mesh.triangles));

mesh.smooth_sinc_method = 1;
mesh.smooth_iterations = 30;
smooth = sendorval (mesh);
moved = sqrt (sum ((smooth.vertices - mesh.vertices) .^ 2, 1));
printf ('  sendorval: windowed sinc, 30 iterations; vertices moved %.2f units on average\n', mean (moved));

smooth.mod_depth = 0.6;
shaded = lumtravic (smooth);
c = shaded.curvature;
printf ('  lumtravic: curvature from %.2f to %.2f, %d%% of the vertices convex\n', min (c), max (c), ...
        round (100 * mean (c > 0)));

surf = tamberlov (double (labels), int32 (size (labels)), 0.5);
printf ('  tamberlov: %d vertices, %d faces in the largest region\n', rows (surf.vertices), rows (surf.faces));

% orvistane: the shaded mesh, coloured by curvature over its range (blue the
% most concave, red the most convex).
t = (c - min (c)) / max (max (c) - min (c), eps);
colors = uint8 (255 * [t; 0.25 * ones(size (t)); 1 - t; ones(size (t))]);
xwin = fullfile (getenv ('KELVANE_BINARY_DIR'), 'tests', 'support', 'kelvane_xwin');
if (isempty (getenv ('DISPLAY')) || ! exist (xwin, 'file'))
  printf ('  orvistane: no display or no X client here, no window shown\n');
else
  evalc ('w = orvistane (shaded.vertices, shaded.triangles, colors);');
  title = sprintf ('Kelvane %02d', w);
  shot = fullfile (out, 'orvistane.bmp');
  [framed, ~] = system (sprintf ('"%s" frame "%s" 30', xwin, title));  % output kept off the demo's
  captured = 1;
  if (framed == 0)
    [captured, ~] = system (sprintf ('"%s" capture "%s" "%s"', xwin, title, shot));
  end
  if (framed == 0 && captured == 0)
    printf ('  orvistane: window "%s" captured to %s\n', title, shot);
  else
    printf ('  orvistane: window "%s" could not be captured\n', title);
  end
  evalc ('orvistane ([], []);');
end
save ('-v7', fullfile (out, 'vtk_meshes.mat'), 'labels', 'mesh', 'smooth', 'shaded', 'surf');
printf ('  saved %s\n', fullfile (out, 'vtk_meshes.mat'));
