% holbrenik: ordered one-rings of fans, a bow-tie vertex and a closed torus.
1;

function Ne = rings (F, n)
  Ne = holbrenik (F(:, 1), F(:, 2), F(:, 3), zeros (1, n), [], []);
end

function Ne = rings_of (varargin)
  Ne = holbrenik (varargin{:});
end

% A closed fan of six faces: vertex 1's ring in the faces' cyclic order,
% from the first face's pair; shuffled, it starts at the new first face.
fan = [1 2 3; 1 3 4; 1 4 5; 1 5 6; 1 6 7; 1 7 2];
Ne = rings (fan, 7);
assert (Ne{1}, (2:7)');
assert (size (Ne), [7 1]);
Ne = rings (fan([4 1 6 3 5 2], :), 7);
assert (Ne{1}, [5 6 7 2 3 4]');
% An open fan starts at its border, in any face order.
open_fan = [1 2 3; 1 3 4; 1 4 5; 1 5 6];
for order = {1:4, [3 1 4 2], [4 3 2 1], [2 4 1 3]}
  Ne = rings (open_fan(order{1}, :), 6);
  assert (Ne{1}, (2:6)');
end
% A rim vertex of the open fan: its two faces' neighbours, border first.
Ne = rings (open_fan, 6);
assert (Ne{3}, [4 1 2]');
% A bow-tie vertex (two fans meeting at vertex 1): each neighbour once.
Ne = rings ([1 2 3; 1 3 4; 1 5 6; 1 6 7], 8);
assert (Ne{1}, (2:7)');
assert (isempty (Ne{8}));  % in no face

% A closed torus: every ring has the vertex's valence, and each two
% consecutive entries form a face with the vertex, in its orientation.
[F, V] = torus_mesh (24, 16, 3, 1);
n = rows (V);
Ne = holbrenik (F(:, 1), F(:, 2), F(:, 3), V(:, 1), V(:, 2), V(:, 3));
valence = accumarray (F(:), 1, [n 1]);
faces = sortrows ([F; F(:, [2 3 1]); F(:, [3 1 2])]);
for v = 1:n
  r = Ne{v};
  assert (numel (r), valence(v));
  assert (numel (unique (r)), numel (r));
  triples = [repmat(v, numel (r), 1), r, circshift(r, -1)];
  assert (all (ismember (triples, faces, 'rows')), sprintf ('vertex %d', v));
end

% Faces may come as any shapes of equal element counts; only Vx's element
% count is read (of any numeric class, full); a sparse or non-numeric Vx is refused.
Ne = holbrenik (fan(:, 1)', reshape (fan(:, 2), 2, 3), fan(:, 3), int8 (zeros (1, 7)), 'unused', {});
assert (Ne{1}, (2:7)');

m = 'holbrenik';
try
  [a, b] = holbrenik (1, 2, 3, [0 0 0], [], []);
  error ('two outputs accepted');
catch err
  assert (err.message, 'holbrenik: 1 output is required');
end
try
  Ne = holbrenik (1, 2, 3, [0 0 0], []);
  error ('five inputs accepted');
catch err
  assert (err.message, 'holbrenik: 6 inputs are required.');
end
bad = {
  {1, 2, 3, [0 0], [], []},            'F3(1) = 3 is not a vertex index in 1..2.'
  {[1 2], [2 -1], [3 3], 1:3, [], []}, 'F2(2) = -1 is not a vertex index in 1..3.'
  {1, 2, [3 3], 1:3, [], []},          'F1, F2 and F3 must be real double arrays with as many elements each.'
  {1, 2, int8(3), 1:3, [], []},        'F1, F2 and F3 must be real double arrays with as many elements each.'
  {1, 2, 3, sparse(5e7, 1), [], []},   'Vx must be a full numeric array.'
  {1, 2, 3, {0, 0, 0}, [], []},        'Vx must be a full numeric array.'
  {1, 2, 3, 'abc', [], []},            'Vx must be a full numeric array.'
  {1, 2, 3, true(1, 3), [], []},       'Vx must be a full numeric array.'
};
for k = 1:rows (bad)
  assert_mex_error (@() rings_of (bad{k, 1}{:}), m, bad{k, 2});
end
disp PASS
