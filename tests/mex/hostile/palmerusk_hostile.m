% palmerusk under hostile arguments (see hostile_pass).
[F, V] = irregular_mesh (5, 1);
% The iteration count is not capped (the usage text says so): huge counts are the caller's wish.
hostile_pass ('palmerusk', {{F(:, 1), F(:, 2), F(:, 3), V(:, 1), V(:, 2), V(:, 3), 2, [0.5 0.1]}, 3}, 'no_huge', 7);
disp PASS
