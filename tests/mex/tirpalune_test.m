% tirpalune: region growing against repeated dilation of the seed within
% the pixels that pass the tolerance test.
1;

function M = reference (X, r, c, tol, eight)
  X = double (X);
  ref = X(r, c, :);
  if (size (X, 3) == 1)
    ok = tol >= abs (ref - X);
  else
    ok = tol >= (abs (X(:, :, 1) - ref(1)) + abs (X(:, :, 2) - ref(2)) + abs (X(:, :, 3) - ref(3))) / 3;
  end
  K = [0 1 0; 1 1 1; 0 1 0];
  if (eight)
    K = ones (3);
  end
  M = false (rows (X), columns (X));
  M(r, c) = true;
  do
    before = M;
    M = (conv2 (double (M), K, 'same') > 0) & ok;
    M(r, c) = true;
  until (isequal (M, before))
end

function M = grow (varargin)
  evalc ('M = tirpalune (varargin{:});');  % eight-neighbour growth prints
end

rand ('state', 4);
grey = round (4 * rand (60, 70)) / 4;             % plateaus of equal values
smooth = conv2 (rand (64, 72), ones (5) / 25, 'same');
colour = cat (3, grey, round (3 * rand (60, 70)) / 3, round (2 * rand (60, 70)) / 2);
for seed = [1 1; 30 40; 60 70; 17 3]'
  [r, c] = deal (seed(1), seed(2));
  for tol = [0 0.3]
    assert (grow (grey, r, c, tol), reference (grey, r, c, tol, false));
    assert (grow (grey, r, c, tol, 'four'), reference (grey, r, c, tol, false));
    assert (grow (grey, r, c, tol, 'eigh'), reference (grey, r, c, tol, true));
    assert (grow (colour, r, c, tol), reference (colour, r, c, tol, false));
    % Colour with "eigh" grows with eight neighbours too.
    assert (grow (colour, r, c, tol, 'eight'), reference (colour, r, c, tol, true));
    assert (grow (uint8 (255 * colour), r, c, tol), reference (double (uint8 (255 * colour)) / 255, r, c, tol, false));
  end
  for tol = [0.01 0.05]
    assert (grow (smooth, r, c, tol), reference (smooth, r, c, tol, false));
    assert (grow (smooth, r, c, tol, 'eigh'), reference (smooth, r, c, tol, true));
    u = uint8 (255 * smooth);
    assert (grow (u, r, c, tol), reference (double (u) / 255, r, c, tol, false));
    assert (grow (u, r, c, tol, 'eigh'), reference (double (u) / 255, r, c, tol, true));
  end
end
assert (class (grow (grey, 1, 1)), 'logical');

% A constant image with any TOL >= 0 is one region; TOL 0 takes the seed's
% plateau of exactly equal values.
assert (grow (5 * ones (7, 9), 3, 4, 0), true (7, 9));
assert (grow (ones (4, 5, 3), 1, 1, 0), true (4, 5));
P = [1 1 2; 1 2 1; 3 1 1];
assert (grow (P, 1, 1, 0), logical ([1 1 0; 1 0 0; 0 0 0]));
% uint8 with the default TOL 0.01: neighbours within 2 grey levels (2/255 =
% 0.0078) join, 3 levels (0.0118) do not; an empty TOL is the default.
U = uint8 ([100 102 105; 98 103 100]);
assert (grow (U, 1, 1), logical ([1 1 0; 1 0 0]));
assert (grow (U, 1, 1, []), logical ([1 1 0; 1 0 0]));
% A diagonal line of equal values: one region with "eigh", the seed alone
% with four neighbours; "eigh" prints its mark first.
D = eye (5);
assert (grow (D, 2, 2, 0, 'eigh'), logical (D));
assert (grow (D, 2, 2, 0), logical ([0 0 0 0 0; 0 1 0 0 0; zeros(3, 5)]));
[text, message] = capture_output ('tirpalune (D, 2, 2, 0, ''eigh'');');
assert (strncmp (text, "TIRPALUNE *\n", 12) && isempty (message));
text = capture_output ('M = tirpalune (D, 2, 2, 0, ''fourish'');');
assert (text, '');
% Seeds are truncated toward zero after subtracting 1: m = 0.5 is row 1.
assert (grow (P, 0.5, 1.99, 0), grow (P, 1, 1, 0));
assert (grow (P, 3.7, 3.2, 0), grow (P, 3, 3, 0));
% M x N x 1 is grey.
assert (grow (reshape (P, 3, 3, 1), 1, 1, 0), grow (P, 1, 1, 0));

m = 'tirpalune';
assert_mex_error (@() grow (P, 1), m, 'TIRPALUNE requires three to five input arguments!');
assert_mex_error (@() grow (P, 1, 1, 0, 'four', 6), m, 'TIRPALUNE requires three to five input arguments!');
try
  [a, b] = tirpalune (P, 1, 1);
  error ('two outputs accepted');
catch err
  assert (err.message, 'tirpalune: TIRPALUNE returns exactly one output argument!');
end
bad = {
  {'text', 1, 1},                 'Input X must be a real matrix!'
  {P + 1i, 1, 1},                 'Input X must be a real matrix!'
  {sparse(P), 1, 1},              'Input X must be a real matrix!'
  {true(3), 1, 1},                'Input X must be a real matrix!'
  {P, single(1), 1},              'Input m must be a real scalar of type double!'
  {P, [], 1},                     'Input m must be a real scalar of type double!'
  {P, 1, int8(1)},                'Input n must be a real scalar of type double!'
  {P, 1, []},                     'Input n must be a real scalar of type double!'
  {P, 1, 1, single(0.1)},         'Input TOL must be a real scalar!'
  {P, 1, 1, 0.1, 8},              'Input Neighborhood must be the string ''four'' or ''eigh''!'
  {ones(3, 3, 2), 1, 1},          'Input X must be MxNx1 or MxNx3.'
  {ones(3, 3, 4), 1, 1, 0, 'x'},  'Input X must be MxNx1 or MxNx3.'
  {single(P), 1, 1},              'Input X must be of type double or uint8!'
  {int16(P), 1, 1},               'Input X must be of type double or uint8!'
  {P, 0, 1},                      'Invalid cooridinates m and n!'
  {P, 4, 1},                      'Invalid cooridinates m and n!'
  {P, 1, 3.99 + 1},               'Invalid cooridinates m and n!'
  {P, NaN, 1},                    'Invalid cooridinates m and n!'
  {P, 1, Inf},                    'Invalid cooridinates m and n!'
  {P, -Inf, 1},                   'Invalid cooridinates m and n!'
  {zeros(0, 3), 1, 1},            'Invalid cooridinates m and n!'
};
for k = 1:rows (bad)
  assert_mex_error (@() grow (bad{k, 1}{:}), m, bad{k, 2});
end
disp PASS
