#!/usr/bin/env node
// tavrin: mirror a phone from the command line, over the launcher add-on
// that lies beside this file (the host folder: Config.ini, adbtool/adb,
// AdbDriver/, the client and the updater).
'use strict';

const fs = require('fs');
const path = require('path');

const dir = path.dirname(fs.realpathSync(__filename));
const { ReconnectServer, arrivals } = require(path.join(dir, 'tavrin-reconnect.js'));
const { parseArguments, exportChoices, pickPhone, applySessionSettings, startMonkey } =
  require(path.join(dir, 'tavrin-options.js'));
// Filled in by the build from the project's version.
const VERSION = '@PROJECT_VERSION@';

const USAGE = `Usage: tavrin [OPTION]...

Shows the screen of your phone in a window on this computer and lets you
drive the phone from there.

  (no option)      mirror the phone plugged in over USB: check, prepare, launch
  --wifi           mirror the phone on this computer's local network instead
  --enable-wifi    let the phone on the cable be mirrored over its Wi-Fi network
                   (until it restarts or --disable-wifi), then unplug it and
                   run tavrin --wifi
  --disable-wifi   close the phone on the cable to its network again
  --wait           wait for a phone to be plugged in, then mirror it
  --no-reconnect   end the mirroring when the phone goes away, instead of
                   keeping the window and reconnecting when it comes back
  --install-app, --open-app
                   no companion app ships: use --enable-wifi
  --install-rules  install the USB access rules, so this computer may use the phone
  --ui             open the Tavrin window: phones, mirroring, settings
  --version        show the version
  --help           show this help

  --serial SERIAL  the phone to use when several are attached (adb's serial;
                   ANDROID_SERIAL too); without it tavrin asks, or takes the first
  --max-size N     the picture's longer side in pixels, for this run
  --bit-rate RATE  the video's bit rate for this run: 8M, 4000k, 2000000
  --fullscreen     start the window full-screen
  --stay-awake     keep the phone's screen on while plugged in, for this session
  --show-touches   show touches on the phone, for this session
  --record FILE    record the phone's video into FILE (.mkv or .mp4) as it arrives
  --shortcut-mod M the modifier of the window's shortcuts: lsuper (the default),
                   rsuper, lalt, ralt, lctrl or rctrl

In the window, with that modifier (MOD) held:
  MOD+S            save the picture shown now as a PNG in your pictures folder
  MOD+R            start or stop recording into your videos folder
  MOD+F            full screen on and off

Exit status: 0 when the mirroring window opened and ended well; the launcher's
result code (2 to 15) when a step failed; 1 when the window did not open or
ended with an error; 64 for a wrong option.
`;

// Marks a text for the catalog: the window shows these in the user's language.
const N_ = (text) => text;

// The launcher's result codes, said so that a person knows what to do.
const RESULTS = {
  2: N_('Could not set up the connection to the phone (port forwarding failed or its screen size could not be read). Unplug the phone, plug it in again and retry.'),
  3: N_('Only a media-transfer (MTP) device is attached. Turn on USB debugging on the phone (Settings > Developer options) and retry.'),
  4: N_('The phone\'s adb interface is there, but this computer may not use it. Install the USB access rules with "sudo tavrin --install-rules", then unplug and plug in the phone.'),
  5: N_('The phone has not authorised this computer yet. Unlock the phone, accept "Allow USB debugging" and run tavrin again.'),
  6: N_('No phone found. Plug the phone in with a USB cable and turn on USB debugging, or run "tavrin --wait" to wait for it.'),
  7: N_('Could not start copying the phone programs (adb server or device list). Unplug the phone, plug it in again and retry.'),
  8: N_('Copying the phone programs failed. Check that the phone has free storage and retry.'),
  9: N_('The phone-side service did not start. Unplug the phone, plug it in again and retry.'),
  10: N_('The phone-side service does not answer. Retry; if it persists, restart the phone.'),
  11: N_('The phone-side service refused the video settings. Check DefaultVideoWidth, DefaultVideoHeight and DefaultVideoBitrate in Config.ini.'),
  12: N_('The phone did not report its screen over the network. Plug it in, run "tavrin --enable-wifi" again, unplug it and retry.'),
  13: N_('No phone answered on the local network. Put the phone on the same network as this computer and retry; if it has restarted since, plug it in and run "tavrin --enable-wifi" again.'),
  14: N_('adb works but lists no phone, or the operation failed. Unplug the phone, plug it in again and retry.'),
  15: N_('The adb server could not start: another program holds the adb port 5037. Stop it (for example another adb, "adb kill-server") and retry.'),
};

function describe(code) {
  return RESULTS[code] || `Failed with code ${code}.`;
}

function loadAddon() {
  return require(path.join(dir, 'TavrinLauncher.node'));
}

const say = (text) => process.stdout.write(`tavrin: ${text}\n`);

function job(launcher, name, ...args) {
  return new Promise((resolve) => launcher[name](...args, resolve));
}

// Runs one step with a line of progress; resolves with its result code.
async function step(launcher, text, name, ...args) {
  process.stdout.write(`tavrin: ${text}... `);
  const code = await job(launcher, name, ...args);
  process.stdout.write(code === 0 ? 'ok\n' : 'failed\n');
  return code;
}

// Until a phone plugged in passes the USB check. Arrival events alone do not
// keep node running, so a timer does while we wait.
function waitForPhone(launcher) {
  return new Promise((resolve) => {
    const keep = setInterval(() => {}, 60000);
    const hub = arrivals(launcher);
    hub.usbSeen = () => say('a USB device was plugged in; checking it...');
    const unwait = hub.wait((code) => {
      if (code === 0) {
        clearInterval(keep);
        unwait();
        hub.usbSeen = () => {};
        resolve();
      } else {
        say(describe(code));
        say('still waiting (Ctrl-C to stop)');
      }
    });
  });
}

function usePhone(launcher, serial) {
  launcher.selectPhone(serial);
  // adb's own convention: the client's adb calls name it too.
  process.env.ANDROID_SERIAL = serial;
}

async function mirror(launcher, mode, wait, flags, serial) {
  const where = mode === 'wifi' ? 'on the local network' : 'over USB';
  if (wait) {
    const code = await job(launcher, 'checkEnvAsync', 'usb');
    if (code !== 0) {
      say('waiting for a phone to be plugged in (Ctrl-C to stop)');
      await waitForPhone(launcher);
    }
  }
  let code = await step(launcher, `checking the phone ${where}`, 'checkEnvAsync', mode);
  if (code !== 0) return fail(code);
  if (mode === 'usb' && !serial) {
    const picked = await pickPhone(say);
    if (picked) usePhone(launcher, picked);
  }
  code = await step(launcher, 'preparing the phone (phone programs, ports, screen size)', 'prepLaunchAsync', mode);
  if (code !== 0) return fail(code);
  let restore = () => {};
  let endMonkey = () => {};
  if (mode === 'usb') {
    endMonkey = await startMonkey(say);
    restore = applySessionSettings(flags, say);
    for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP'])
      process.once(signal, () => { restore(); process.exit(128 + require('os').constants.signals[signal]); });
  } else if (flags.has('--stay-awake') || flags.has('--show-touches')) {
    say('--stay-awake and --show-touches need the USB cable; left as they are');
  }

  if (!process.env.DISPLAY) say('no DISPLAY is set: the mirroring window has nowhere to open');
  say('opening the mirroring window; close it to end');
  // The window waits for a phone that goes away, and we bring it back.
  // The phone's monkey server went with the cable: started again with the rest.
  const prepared = mode === 'usb' ? async () => {
    await endMonkey();
    endMonkey = await startMonkey(say);
  } : null;
  const link = !flags.has('--no-reconnect') ? new ReconnectServer({ launcher, mode, say, describe, job, prepared }) : null;
  if (link) await link.start();
  let seen = false;
  const watch = setInterval(() => {
    if (!seen && launcher.isLaunched()) {
      seen = true;
      say('mirroring window open');
    }
  }, 250);
  code = await job(launcher, 'launchAsync', mode);
  clearInterval(watch);
  if (link) link.stop();
  restore();
  await endMonkey();
  // A failed session had a window, whether or not our look caught it.
  if (code !== 0) {
    say('the mirroring session ended with an error');
    say(describe(code));
    return 1;
  }
  if (!seen) {
    say('the mirroring window did not open');
    return 1;
  }
  say('mirroring ended');
  return 0;
}

function fail(code) {
  say(describe(code));
  return code;
}

async function once(launcher, text, name, advice) {
  const code = await step(launcher, text, name);
  if (code !== 0) say(advice);
  return code;
}

const NO_APP = 'No companion app ships with Tavrin: its service runs from the phone programs. ' +
  'To mirror over Wi-Fi, plug the phone in and run "tavrin --enable-wifi".';

async function wifiAccess(launcher, on) {
  let code = await step(launcher, 'checking the phone over USB', 'checkEnvAsync', 'usb');
  if (code !== 0) return fail(code);
  code = await step(launcher, on ? 'starting the phone programs for its network' : 'ending the phone programs',
    on ? 'enableWifiAsync' : 'disableWifiAsync');
  if (code !== 0) return fail(code);
  if (on) {
    say('the phone\'s screen and input can now be reached from its local network, until the phone ' +
      'restarts or you run "tavrin --disable-wifi"');
    say('next: unplug the phone, keep it on the same network as this computer and run "tavrin --wifi"');
  } else {
    say('the phone programs have ended; the next "tavrin" over USB starts them for the cable only');
  }
  return 0;
}


async function main(argv) {
  const parsed = parseArguments(argv);
  if (parsed.error) {
    process.stderr.write(`tavrin: ${parsed.error}\n\n${USAGE}`);
    return 64;
  }
  const options = parsed.flags;
  if (options.has('--help') || options.has('-h')) {
    process.stdout.write(USAGE);
    return 0;
  }
  if (options.has('--version')) {
    process.stdout.write(`tavrin ${VERSION}\n`);
    return 0;
  }
  if (options.has('--wait') && options.has('--wifi')) {
    process.stderr.write('tavrin: --wait waits for a USB phone; it does not go with --wifi\n');
    return 64;
  }
  if (options.has('--ui') && (options.size > 1 || parsed.values.size > 0)) {
    process.stderr.write('tavrin: --ui goes with no other option\n');
    return 64;
  }
  if (options.has('--install-app') || options.has('--open-app')) {
    say(NO_APP);
    return 1;
  }
  exportChoices(parsed.values, options);
  const launcher = loadAddon();
  if (options.has('--ui')) {
    return require(path.join(dir, 'ui/server.js')).runUi({
      launcher, describe, say, addonFile: path.join(dir, 'TavrinLauncher.node'),
      home: process.env.TAVRIN_HOME || dir,
    });
  }
  const serial = parsed.values.get('--serial') || process.env.ANDROID_SERIAL || '';
  if (serial) usePhone(launcher, serial);
  if (options.has('--enable-wifi') || options.has('--disable-wifi')) return wifiAccess(launcher, options.has('--enable-wifi'));
  if (options.has('--install-rules'))
    return once(launcher, 'installing the USB access rules', 'installDriverAsync',
      'Installing the rules needs root: run "sudo tavrin --install-rules".');
  return mirror(launcher, options.has('--wifi') ? 'wifi' : 'usb', options.has('--wait'), options, serial);
}

main(process.argv.slice(2)).then((status) => { process.exitCode = status; });
