function mesh = sphere_mesh_struct ()
  % mesh = sphere_mesh_struct (): a small closed mesh structure (uv_sphere
  % (4, 6)) with colours, normals and a smoothing setting beside its
  % vertices and triangles, so that a pass over its fields meets each kind.
  [v, f] = uv_sphere (4, 6);
  mesh = struct ('vertices', v, 'triangles', f, 'colors', repmat ([200; 100; 40; 255], 1, columns (v)), ...
                 'normals', v, 'smooth_iterations', 5);
end
