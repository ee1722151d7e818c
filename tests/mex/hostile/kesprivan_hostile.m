% kesprivan under hostile arguments (see hostile_pass).
[F, V] = irregular_mesh (5, 1);
args = {F(:, 1), F(:, 2), F(:, 3), V(:, 1), V(:, 2), V(:, 3)};
Ne = holbrenik (args{:});
% The iteration count is not capped (the usage text says so): huge counts are the caller's wish.
hostile_pass ('kesprivan', {{args{:}, 2, 0.5, Ne}, 3}, 'no_huge', 7);
disp PASS
