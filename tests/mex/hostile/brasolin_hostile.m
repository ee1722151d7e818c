% brasolin under hostile arguments (see hostile_pass).
N = 8;
randn ('seed', 3);
g = randn (N, 3);
g = g ./ sqrt (sum (g .^ 2, 2));
b = [0; 0; 1000 * ones(N - 2, 1)];
X = [ones(N, 1), -b .* g(:, 1) .^ 2, -b .* g(:, 2) .^ 2, -b .* g(:, 3) .^ 2, ...
     -2 * b .* g(:, 1) .* g(:, 2), -2 * b .* g(:, 1) .* g(:, 3), -2 * b .* g(:, 2) .* g(:, 3)];
C = [log(700); 1.2e-3; 0.5e-3; 0.3e-3; 1e-4; -5e-5; 2e-5] .* (1 + 0.1 * rand (7, 4));
dw = reshape (exp (X * C)', 2, 2, 1, N);
perm = [1:N; N:-1:1; [2:N 1]]';
mask = uint8 ([1 0; 1 1]);
hostile_pass ('brasolin', {{dw, X}, 2
                           {dw, X, 1, perm, mask, 3}, 5
                           {reshape(dw, 4, N), X, 0, perm, [], []}, 5});
disp PASS
