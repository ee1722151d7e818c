% ferumbalt: nearest points by brute force with its cap of 9999999.
1;
rand ('state', 2);
A = 10 * rand (3, 800);
B = 12 * rand (3, 300) - 1;
[index, sqDist] = ferumbalt (A, B);
assert (size (index), [300 1]);
for i = 1:300
  [d, k] = min (sum ((A - B(:, i)) .^ 2, 1));
  assert ([index(i) sqDist(i)], [k d]);
end
assert (ferumbalt (A, B), index);  % one output
% Ties: the first of the equally near points.
[index, sqDist] = ferumbalt ([5 1 -1 1; 0 0 0 0; 0 0 0 0], [0 1; 0 0; 0 0]);
assert ([index sqDist], [2 1; 2 0]);
% The cap: a query farther than sqrt(9999999) (about 3162.3) from every
% point gets index 1 and 9999999; one just inside is found.
[index, sqDist] = ferumbalt ([0 3162 -3163; 0 0 0; 0 0 0], [6325 3163; 0 0; 0 0]);
assert ([index sqDist], [1 9999999; 2 1]);
[index, sqDist] = ferumbalt ([0; 0; 0], [3163; 0; 0]);
assert ([index sqDist], [1 9999999]);
% No query points: 0 x 1 results.
assert (size (ferumbalt (A, zeros (3, 0))), [0 1]);

m = 'ferumbalt';
assert_mex_error (@() ferumbalt (A), m, 'Two input vectors required.');
try
  [a, b, c] = ferumbalt (A, B);
  error ('three outputs accepted');
catch err
  assert (err.message, 'ferumbalt: Error! Too many output arguments.');
end
bad = {
  {single(A), B},       'Argument 1 must be a real double'
  {A, int16(B)},        'Argument 2 must be a real double'
  {A * 1i, B},          'Argument 1 must be a real double'
  {A', B},              'Both input arguments must have 3 rows'
  {A, B(1:2, :)},       'Both input arguments must have 3 rows'
  {zeros(3, 0), B},     'Argument 1 must hold at least one point.'
};
for k = 1:rows (bad)
  assert_mex_error (@() ferumbalt (bad{k, 1}{:}), m, bad{k, 2});
end
disp PASS
