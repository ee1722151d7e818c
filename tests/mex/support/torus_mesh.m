function [F, V] = torus_mesh (nu, nv, R, r)
  % [F, V] = torus_mesh (nu, nv, R, r): a closed triangulated torus of nu x nv
  % vertices (2 nu nv faces, every vertex of valence 6), tube radius r about
  % a circle of radius R. F: faces (1-based, outward orientation), V: n x 3.
  [i, j] = ndgrid (0:nu-1, 0:nv-1);
  u = 2 * pi * i(:) / nu;
  v = 2 * pi * j(:) / nv;
  V = [(R + r * cos(v)) .* cos(u), (R + r * cos(v)) .* sin(u), r * sin(v)];
  id = @(a, b) 1 + mod (a, nu) + nu * mod (b, nv);
  a = id (i(:), j(:));
  b = id (i(:) + 1, j(:));
  c = id (i(:) + 1, j(:) + 1);
  d = id (i(:), j(:) + 1);
  F = [a b c; a c d];
end
