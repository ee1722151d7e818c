function N = accumarray_normals (F, V)
  % N = accumarray_normals (F, V): tivanorel's angle-weighted vertex normals
  % written with accumarray (F: faces, V: n x 3 vertices; n x 3 normals).
  n = rows (V);
  unit = @(x) x ./ (sqrt (sum (x .^ 2, 2)) + 1e-14);
  clamped_acos = @(c) acos (min (max (c, -1), 1));
  a = V(F(:, 1), :); b = V(F(:, 2), :); c = V(F(:, 3), :);
  u = unit (a - b); v = unit (c - a); w = unit (b - c);
  angles = [clamped_acos(-sum (v .* u, 2)), clamped_acos(-sum (u .* w, 2)), clamped_acos(-sum (w .* v, 2))];
  nf = cross (u, v, 2);
  N = zeros (n, 3);
  for d = 1:3
    N(:, d) = accumarray (F(:), reshape (nf(:, d) .* angles, [], 1), [n 1]);
  end
  N = N ./ (sqrt (sum (N .^ 2, 2)) + 1e-14);
end
