% dravestil: distances over the gray-matter graph against a dense Dijkstra
% on random 200-node graphs, both edge-list forms; edge cases; refusals.
1;

function [dist, reached, last] = dense_dijkstra (n, from, to, len, start, radius, noVal)
  d = inf (1, n);
  finished = false (1, n);
  last = zeros (1, n);
  d(start) = 0;
  while (true)
    open = find (! finished & isfinite (d));
    if (isempty (open))
      break;
    end
    [~, k] = min (d(open));
    r = open(k);
    finished(r) = true;
    for e = find (from == r)
      m = to(e);
      nd = d(r) + len(e);
      if (! finished(m) && nd < radius && nd < d(m))
        d(m) = nd;
        last(m) = r;
      end
    end
  end
  dist = d;
  dist(! finished) = noVal;
  reached = nnz (finished);
end

for seed = 1:3
  g = random_gray_graph (200, seed);
  n = columns (g.nodes);
  dimDist = [0.9375 0.9375 0.7];
  scaled = (g.nodes(1:3, g.from) - g.nodes(1:3, g.to)) .* dimDist';
  euclid = sqrt (sum (scaled .^ 2, 1));
  start = 1 + mod (seed * 37, n);
  for radius = [Inf 4]
    given = radius;
    if (isinf (radius))
      given = 0;  % 0 means no radius
    end
    [d, c, l] = dravestil (g.nodes, g.edges1, start, dimDist, -1, given);
    [dr, cr, lr] = dense_dijkstra (n, g.from, g.to, euclid, start, radius, -1);
    assert (d, dr, 1e-12);
    assert ([c l], [cr lr]);
    [d, c, l] = dravestil (g.nodes, g.edges2, start, dimDist, -5, given);
    [dr, cr, lr] = dense_dijkstra (n, g.from, g.to, g.lengths, start, radius, -5);
    assert (d, dr, 1e-12);
    assert ([c l], [cr lr]);
  end
  assert (cr < n);  % the radius left nodes unreached
end

% The caller's node array is unchanged; a 5-row array does as well as 8.
before = g.nodes;
[d8, c8, l8] = dravestil (g.nodes, g.edges1, 1, [1 2 3]);
assert (isequal (g.nodes, before));
[d5, c5, l5] = dravestil (g.nodes(1:5, :), g.edges1, 1, [1 2 3]);
assert (isequal ({d5, c5, l5}, {d8, c8, l8}));
% A column edge list reads as the row.
assert (dravestil (g.nodes, g.edges1', 1, [1 2 3]), d8);

% A path 1 - 2 - 3 - 4 (x = 0, 1, 2, 3) and an isolated node 5.
nodes = [0 1 2 3 9; zeros(2, 5); 1 2 2 1 0; 1 2 4 6 0; zeros(3, 5)];
edges = [2 1 3 2 4 3];
[d, c, l] = dravestil (nodes, edges, 1, [1 1 1]);
assert ({d, c, l}, {[0 1 2 3 -1], 4, [0 1 2 3 0]});
% Radius 0 is no radius; a node at exactly the radius stays unreached.
assert (dravestil (nodes, edges, 1, [1 1 1], -1, 0), [0 1 2 3 -1]);
[d, c] = dravestil (nodes, edges, 1, [1 1 1], NaN, 2);
assert (isequaln ([d c], [0 1 NaN NaN NaN 2]));
% An empty noVal or radius takes the default.
assert (dravestil (nodes, edges, 1, [1 1 1], [], []), [0 1 2 3 -1]);
% A node without edges: itself at 0, the rest noVal, one node reached.
[d, c, l] = dravestil (nodes, edges, 5, [1 1 1], -2);
assert ({d, c, l}, {[-2 -2 -2 -2 0], 1, zeros(1, 5)});
% The two-row form takes its lengths and ignores dimDist (still passed).
[d, c] = dravestil (nodes, [edges; 5 5 0 0 1 1], 1, [NaN NaN NaN]);
assert ([d c], [0 5 5 6 -1 4]);

% Refusals.
m = 'dravestil';
% The usage text ends in a line end, which Octave drops from the message.
assert_mex_error (@() dravestil (), m, ...
  '[dist nPntsReached lastNodeList] = dravestil(grayNodes,grayEdges,startPt,dimDist,[noVal],[radius])');
assert_mex_error (@() dravestil (nodes, edges, 1), m, 'dravestil: At least four arguments are needed.');
bad_nodes = nodes;
bad_nodes(4, 3) = 4;  % node 3's edges would run past the list
nan_count = nodes;
nan_count(4, 2) = NaN;
bad = {
  {nodes(1:4, :), edges, 1, [1 1 1]},            'grayNodes must be a real double array of at least 5 rows.'
  {int32(nodes), edges, 1, [1 1 1]},             'grayNodes must be a real double array of at least 5 rows.'
  {sparse(nodes), edges, 1, [1 1 1]},            'grayNodes must be a real double array of at least 5 rows.'
  {nodes, [edges; edges; edges], 1, [1 1 1]},    'grayEdges must be a real double vector or 2-row array.'
  {nodes, single(edges), 1, [1 1 1]},            'grayEdges must be a real double vector or 2-row array.'
  {nodes, edges, 6, [1 1 1]},                    'startPt(1) = 6 is not a node index in 1..5.'
  {nodes, edges, 0.5, [1 1 1]},                  'startPt(1) = 0.5 is not a node index in 1..5.'
  {nodes, edges, NaN, [1 1 1]},                  'startPt(1) = nan is not a node index in 1..5.'
  {nodes, edges, [], [1 1 1]},                   'startPt must be a real double node index.'
  {nodes, edges, 1, [1 1]},                      'dimDist must be a real double array of 3 elements.'
  {nodes, edges, 1, [1 1 1], 'x'},               'noVal must be a real double scalar.'
  {nodes, edges, 1, [1 1 1], -1, int8(3)},       'radius must be a real double scalar.'
  {nodes, [2 1 3 2 6 3], 1, [1 1 1]},            'grayEdges(5) = 6 is not a node index in 1..5.'
  {nodes, [2 1 3 2 4 0], 1, [1 1 1]},            'grayEdges(6) = 0 is not a node index in 1..5.'
  {nodes, [edges; 1 1 1 -1 1 1], 1, [1 1 1]},    'grayEdges(2, 4) = -1 is not an edge length.'
  {nodes, [edges; 1 1 1 1 1 NaN], 1, [1 1 1]},   'grayEdges(2, 6) = nan is not an edge length.'
  {bad_nodes, edges, 1, [1 1 1]},                'grayNodes(5, 3) = 4 with grayNodes(4, 3) = 4 edges runs outside the 6 entries of grayEdges.'
  {nan_count, edges, 1, [1 1 1]},                'grayNodes(4, 2) = nan is not an edge count within the 6 entries of grayEdges.'
};
for k = 1:rows (bad)
  assert_mex_error (@() dravestil (bad{k, 1}{:}), m, bad{k, 2});
end
disp PASS
