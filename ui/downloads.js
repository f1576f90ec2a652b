// Holds back the browser's own install prompt (the download page offers its own button, when it has
// one) and registers the service worker where the browser offers service workers.
let heldInstallPrompt = null;

window.addEventListener('beforeinstallprompt', (event) => {
  event.preventDefault();
  heldInstallPrompt = event;
  const button = document.getElementById('install-rovov');
  if (button) button.hidden = false;
});

function bindInstallButton(button) {
  button.addEventListener('click', async () => {
    if (!heldInstallPrompt) return;
    const prompt = heldInstallPrompt;
    prompt.prompt();
    await prompt.userChoice;
    heldInstallPrompt = null;
    button.hidden = true;
  });
}

if (document.getElementById('install-rovov')) bindInstallButton(document.getElementById('install-rovov'));

if ('serviceWorker' in navigator) {
  navigator.serviceWorker.register('/service-worker.js').catch(() => {});
}
