% nordavix against per-column max(A .* B(:, j)), its checks, empty inputs and
% the scan's rules for NaN and signed zeros.
1;
randn ('seed', 25);
m = 'nordavix';
assert_mex_error (@() nordavix (1), m, 'Exactly two inputs required.');
assert_mex_error (@() nordavix (1, 2, 3), m, 'Exactly two inputs required.');
try
  [c, d] = nordavix (1, 2);
  error ('two outputs were given');
catch err
  assert (err.message, [m ': Too many outputs.']);
end
text = 'Inputs must be full, real, double 2D matrices.';
for bad = {single(1), 1i, sparse(1), int8(1), true, 'a', ones(2, 2, 2), {1}}
  assert_mex_error (@() nordavix (bad{1}, 1), m, text);
  assert_mex_error (@() nordavix (1, bad{1}), m, text);
end
assert_mex_error (@() nordavix (ones (3, 2), ones (4, 2)), m, 'Number of rows of A and B must be the same.');
% An empty input gives 0 x 0 (before the row check).
assert (size (nordavix (zeros (0, 3), ones (4, 2))), [0 0]);
assert (size (nordavix (ones (4, 2), zeros (4, 0))), [0 0]);

function C = reference (A, B)
  C = zeros (columns (A), columns (B));
  for j = 1:columns (B)
    C(:, j) = max (A .* B(:, j), [], 1)';
  end
end

for sz = {[7 1 1], [1 5 6], [9 4 7], [13 6 3], [200 9 11]}
  s = sz{1};
  A = randn (s(1), s(2));
  B = randn (s(1), s(3));
  C = nordavix (A, B);
  assert (size (C), [s(2) s(3)]);
  assert (C, reference (A, B));  % the same products, so exactly
end
% NaN: a first product that is NaN stays; later NaNs are passed over.
A = [NaN 1; 2 NaN; 3 -1];
B = [1; 1; 1];
assert (isnan (nordavix (A, B)(1)));
assert (nordavix (A, B)(2), 1);
% Equal zeros keep the first one's sign; -Inf products stay -Inf.
assert (1 / nordavix ([-1; 1], [0; 0]), -Inf);
assert (1 / nordavix ([1; -1], [0; 0]), Inf);
assert (nordavix ([-Inf; -Inf], [1; 1]), -Inf);
disp PASS
