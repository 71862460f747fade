// Reddit's media status socket for the tests: a WebSocket server (ws) on 127.0.0.1 whose path picks what it
// does once a client connects. Prints the port once it listens and runs until stdin closes.
//   /success  a binary frame, then the status of a created post as text, then a second text
//   /failed   the status of media Reddit could not process
//   /silent   nothing at all
//   /binary   only binary frames
//   /close    closes at once
//   /huge     one text message over the client's limit
const { WebSocketServer } = require('ws');

const wss = new WebSocketServer({ host: '127.0.0.1', port: 0 });
wss.on('connection', (socket, request) => {
  const path = request.url.split('?')[0];
  if (path === '/success') {
    socket.send(Buffer.from([1, 2, 3]));
    socket.send(JSON.stringify({ type: 'success',
      payload: { redirect: 'https://www.reddit.com/r/pelmora_test/comments/1abc2d/hello/' } }));
    socket.send('{"type":"second"}');
  } else if (path === '/failed') {
    socket.send(JSON.stringify({ type: 'failed', payload: { message: 'video too long' } }));
  } else if (path === '/binary') {
    socket.send(Buffer.from('{"type":"success"}'));
  } else if (path === '/close') {
    socket.close(1000, 'bye');
  } else if (path === '/huge') {
    socket.send('x'.repeat(70000));
  }
});
wss.on('listening', () => process.stdout.write(`${wss.address().port}\n`));
process.stdin.on('end', () => { wss.close(); process.exit(0); });
process.stdin.resume();
