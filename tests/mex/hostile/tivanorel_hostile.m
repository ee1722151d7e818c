% tivanorel under hostile arguments (see hostile_pass).
[F, V] = irregular_mesh (5, 1);
hostile_pass ('tivanorel', {{F(:, 1), F(:, 2), F(:, 3), V(:, 1), V(:, 2), V(:, 3)}, 3});
disp PASS
