% trunsavel: the planar crossing test of two graph edges.
1;
% Nodes (x, y): 1 (0,0) 2 (2,2) 3 (0,2) 4 (2,0) 5 (1,1) 6 (1,0) 7 (1,3)
%               8 (0,1) 9 (2,3) 10 (-1,1) 11 (3,1) 12 (1,-1)
xy = [0 0; 2 2; 0 2; 2 0; 1 1; 1 0; 1 3; 0 1; 2 3; -1 1; 3 1; 1 -1]';
nodes = [xy; zeros(6, columns (xy))];
cases = {
  [1 2], [3 4],   1   % an X
  [1 2], [4 3],   1   % either direction
  [1 2], [5 3],   0   % touching: one edge ends on the other (s or t 0)
  [1 4], [6 7],   0   % a T: t is 0
  [1 2], [2 4],   0   % sharing a node
  [1 2], [1 5],   0   % sharing a node while overlapping
  [1 2], [8 9],   0   % parallel
  [6 7], [10 11], 1   % a vertical edge crossing a horizontal one
  [6 7], [12 5],  0   % two vertical edges on one line, overlapping
  [1 3], [4 2],   0   % two vertical edges, opposite directions
  [1 1], [3 4],   0   % a degenerate edge
};
for k = 1:rows (cases)
  assert (trunsavel (cases{k, 1}, cases{k, 2}, nodes), cases{k, 3}, sprintf ('case %d', k));
  assert (trunsavel (cases{k, 2}, cases{k, 1}, nodes), cases{k, 3}, sprintf ('case %d swapped', k));
end
% Indices are truncated; 2-row node arrays suffice (only x and y are read);
% a result is given whatever number of outputs is asked for.
assert (trunsavel ([1.9 2.5], [3 4.99], xy), 1);
[a, b] = deal (trunsavel ([1 2], [3 4], xy));
assert ([a b], [1 1]);

m = 'trunsavel';
assert_mex_error (@() trunsavel ([1 2], [3 4]), m, 'Incorrect number of input arguments: crossFlag = trunsavel(edge1,edge2,nodes)');
bad = {
  {[1 13], [3 4], nodes},       'edge1(2) = 13 is not a node index in 1..12.'
  {[1 2], [0 4], nodes},        'edge2(1) = 0 is not a node index in 1..12.'
  {[1 2], [3 NaN], nodes},      'edge2(2) = nan is not a node index in 1..12.'
  {1, [3 4], nodes},            'edge1 must be a real double array of 2 node indices.'
  {[1 2], int8([3 4]), nodes},  'edge2 must be a real double array of 2 node indices.'
  {[1 2], [3 4], xy(1, :)},     'nodes must be a real double array of at least 2 rows.'
  {[1 2], [3 4], single(xy)},   'nodes must be a real double array of at least 2 rows.'
};
for k = 1:rows (bad)
  assert_mex_error (@() trunsavel (bad{k, 1}{:}), m, bad{k, 2});
end
disp PASS
